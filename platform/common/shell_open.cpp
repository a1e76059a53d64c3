/*
 * Opens an address through the system's shell, unless the test switch's environment variable is
 * "stderr"; then the address is only written to standard error, flushed at once, and success is
 * returned.
 */
#include "tarvel/platform/shell_open.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/system_shell_open.h"
#include "tarvel/platform/test_switches.h"

namespace tarvel::platform {

std::error_code shell_open(const std::string& address, WindowHandle owner) {
  const char* setting = std::getenv(kShellOpenSwitch);
  if (setting && std::strcmp(setting, "stderr") == 0) {
    const std::string line = "[shell open] " + address + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return {};
  }
  return system_shell_open(address, owner);
}

}  // namespace tarvel::platform
