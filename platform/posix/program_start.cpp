#include "tarvel/platform/program_start.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/native_errors.h"
#include "command_line_hand_over.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/paths.h"

extern char** environ;

namespace tarvel::platform {

namespace {

// True once the child has ended and been reaped. ECHILD: reaped by somebody else, so ended all the same.
bool reaped(pid_t pid) {
  int status = 0;
  const pid_t done = ::waitpid(pid, &status, WNOHANG);
  return done == pid || (done < 0 && errno == ECHILD);
}

// Every child started here, from its start until it has ended and nobody holds it any more. A child
// that ends unwaited for stays a zombie as long as this process lives, and nobody may be waiting (a
// job that no longer looks, a program let go of), so one thread of the layer's looks at the children
// a few times a second and reaps each as it ends; the thread goes when none runs. A kill and a reap
// each take the table's lock, so a number is never signalled once it has been reaped (the system may
// have given it to another process since).
class Children {
 public:
  void add(pid_t pid) {
    std::lock_guard<std::mutex> hold(lock_);
    children_.push_back({pid, false, true});
    if (running_) return;
    try {
      std::thread([this] { run(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
      // No thread to be had: the next child started tries again, and takes this one along.
    }
  }

  bool ended(pid_t pid) {
    std::lock_guard<std::mutex> hold(lock_);
    Child* child = find(pid);
    if (child != nullptr && !child->ended) child->ended = reaped(pid);
    return child == nullptr || child->ended;
  }

  // SIGKILL to the child's group, or to the child alone when it has left it; nothing once it has ended.
  void kill(pid_t pid) {
    std::lock_guard<std::mutex> hold(lock_);
    Child* child = find(pid);
    if (child == nullptr || child->ended) return;
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
  }

  // Nobody holds the child any more: it is forgotten once it has ended.
  void let_go(pid_t pid) {
    std::lock_guard<std::mutex> hold(lock_);
    if (Child* child = find(pid)) child->held = false;
    forget_ended();
  }

 private:
  struct Child {
    pid_t pid;
    bool ended;
    bool held;  // a StartedProgram still asks about it
  };

  Child* find(pid_t pid) {
    for (Child& child : children_)
      if (child.pid == pid) return &child;
    return nullptr;
  }

  void forget_ended() {
    children_.erase(std::remove_if(children_.begin(), children_.end(),
                                   [](const Child& child) { return child.ended && !child.held; }),
                    children_.end());
  }

  void run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard<std::mutex> hold(lock_);
      bool running = false;
      for (Child& child : children_) {
        if (!child.ended) child.ended = reaped(child.pid);
        running = running || !child.ended;
      }
      forget_ended();
      if (!running) {
        running_ = false;
        return;
      }
    }
  }

  std::mutex lock_;
  std::vector<Child> children_;
  bool running_ = false;
};

// Never freed: its thread may still look when the program's static objects go.
Children& children() {
  static Children* const instance = new Children;
  return *instance;
}

}  // namespace

StartedProgram::~StartedProgram() { release(); }

void StartedProgram::release() {
  if (process_id_ != 0) children().let_go(static_cast<pid_t>(process_id_));
  process_id_ = 0;
  ended_ = false;
}

bool StartedProgram::ended() {
  if (process_id_ == 0) return false;
  if (!ended_) ended_ = children().ended(static_cast<pid_t>(process_id_));
  return ended_;
}

bool StartedProgram::end(std::chrono::milliseconds bound) {
  if (process_id_ == 0) return false;
  if (ended()) return true;
  children().kill(static_cast<pid_t>(process_id_));
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::error_code shell_open_program(const std::string& program, const std::string& parameters,
                                   StartedProgram& started) {
  started.release();
  const std::string native = native_path(detail::resolve_stand_in(program));
  if (native.empty()) return SystemError::file_not_found;
  if (::access(native.c_str(), X_OK) != 0) return detail::last_native_error();

  const std::string hand_over = std::string(detail::kCommandLineVariable) + "=" + "\"" + program + "\" " + parameters;
  std::vector<char*> environment;
  const std::size_t name_length = std::strlen(detail::kCommandLineVariable);
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, detail::kCommandLineVariable, name_length) != 0 || (*entry)[name_length] != '=')
      environment.push_back(*entry);
  environment.push_back(const_cast<char*>(hand_over.c_str()));
  environment.push_back(nullptr);
  std::vector<char*> arguments{const_cast<char*>(native.c_str()), const_cast<char*>(parameters.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The host blocks the stop signals in its threads to take them itself (console.h): a program that
  // kept that mask would let SIGTERM pass it by.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int failed =
      ::posix_spawn(&pid, native.c_str(), &actions, &attributes, arguments.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return detail::from_native_error(failed);
  children().add(pid);
  started.process_id_ = static_cast<std::uint32_t>(pid);
  return {};
}

}  // namespace tarvel::platform
