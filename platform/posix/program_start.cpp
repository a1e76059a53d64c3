#include "tarvel/platform/program_start.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "command_line_hand_over.h"
#include "native_errors.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/paths.h"

extern char** environ;

namespace tarvel::platform {

StartedProgram::~StartedProgram() { release(); }

void StartedProgram::release() {
  // A process that has ended is reaped here; one that runs on is left to the system.
  if (process_id_ != 0 && !ended_) ended();
  process_id_ = 0;
  ended_ = false;
}

bool StartedProgram::ended() {
  if (process_id_ == 0) return false;
  if (ended_) return true;
  int status = 0;
  const pid_t done = ::waitpid(static_cast<pid_t>(process_id_), &status, WNOHANG);
  // ECHILD: reaped by somebody else, so it has ended all the same.
  if (done == static_cast<pid_t>(process_id_) || (done < 0 && errno == ECHILD)) ended_ = true;
  return ended_;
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
  pid_t pid = 0;
  const int failed = ::posix_spawn(&pid, native.c_str(), &actions, nullptr, arguments.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return detail::from_native_error(failed);
  started.process_id_ = static_cast<std::uint32_t>(pid);
  return {};
}

}  // namespace tarvel::platform
