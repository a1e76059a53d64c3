/*
 * Reads the kernel release through uname into major and minor numbers; the packed value keeps
 * major in the low byte and minor in the next.
 */
#include "tarvel/platform/system_version.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "backend/native_errors.h"

namespace tarvel::platform {

SystemVersion system_version(std::error_code& error) {
  SystemVersion version;
  struct utsname names;
  error = detail::done_or_last_error(::uname(&names) == 0);
  if (error) return version;
  char* end = nullptr;
  version.platform = kPlatformWindowsNt;
  version.major = static_cast<std::uint32_t>(std::strtoul(names.release, &end, 10));
  // A release "6.8.0" gives major 6 and minor 8; with no dot after the major number, minor is 0.
  version.minor = *end == '.' ? static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 10)) : 0;
  version.build = 0;
  return version;
}

std::uint32_t system_version_value() {
  std::error_code error;
  SystemVersion version = system_version(error);
  if (error) return 0;
  // Version 6.8 packs as 6 | 8 << 8, that is 0x0806.
  return (version.major & 0xFF) | ((version.minor & 0xFF) << 8);
}

}  // namespace tarvel::platform
