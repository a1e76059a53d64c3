#include "tarvel/platform/system_version.h"

#include <sys/utsname.h>

#include <cstdlib>

namespace tarvel::platform {

bool system_version(SystemVersion& version) {
  struct utsname names;
  if (::uname(&names) != 0) return false;
  char* end = nullptr;
  version.platform = kPlatformWindowsNt;
  version.major = static_cast<std::uint32_t>(std::strtoul(names.release, &end, 10));
  version.minor = *end == '.' ? static_cast<std::uint32_t>(std::strtoul(end + 1, &end, 10)) : 0;
  version.build = 0;
  return true;
}

std::uint32_t system_version_value() {
  SystemVersion version;
  if (!system_version(version)) return 0;
  return (version.major & 0xFF) | ((version.minor & 0xFF) << 8);
}

}  // namespace tarvel::platform
