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

// Children let go of while they still run. Nobody waits for them any more, and a child that ends
// unwaited for stays a zombie as long as this process lives, so one thread of the layer's looks at
// them a few times a second and reaps each as it ends; the thread goes when none is left.
class Reaper {
 public:
  void adopt(pid_t pid) {
    std::lock_guard<std::mutex> hold(lock_);
    children_.push_back(pid);
    if (running_) return;
    try {
      std::thread([this] { run(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
      // No thread to be had: the next child let go of tries again, and takes this one along.
    }
  }

 private:
  void run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard<std::mutex> hold(lock_);
      children_.erase(std::remove_if(children_.begin(), children_.end(), reaped), children_.end());
      if (children_.empty()) {
        running_ = false;
        return;
      }
    }
  }

  std::mutex lock_;
  std::vector<pid_t> children_;
  bool running_ = false;
};

// Never freed: its thread may still look when the program's static objects go.
Reaper& reaper() {
  static Reaper* const instance = new Reaper;
  return *instance;
}

}  // namespace

StartedProgram::~StartedProgram() { release(); }

void StartedProgram::release() {
  // A process that has ended is reaped here; one that runs on is reaped when it ends.
  if (process_id_ != 0 && !ended()) reaper().adopt(static_cast<pid_t>(process_id_));
  process_id_ = 0;
  ended_ = false;
}

bool StartedProgram::ended() {
  if (process_id_ == 0) return false;
  if (ended_) return true;
  ended_ = reaped(static_cast<pid_t>(process_id_));
  return ended_;
}

bool StartedProgram::end(std::chrono::milliseconds bound) {
  if (process_id_ == 0) return false;
  if (ended()) return true;
  const pid_t pid = static_cast<pid_t>(process_id_);
  // Its group, with whatever it started; the process alone when it has left the group.
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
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
  started.process_id_ = static_cast<std::uint32_t>(pid);
  return {};
}

}  // namespace tarvel::platform
