#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "backend/system_shell_open.h"

extern char** environ;

namespace tarvel::platform {

// xdg-open hands the address to the desktop's browser and ends; a thread of its own reaps it, so a
// program that lives on keeps no finished child behind.
std::error_code system_shell_open(const std::string& address, WindowHandle) {
  std::string program = "xdg-open";
  std::string argument = address;
  char* const argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int error = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
  if (error) return {error, std::generic_category()};
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace tarvel::platform
