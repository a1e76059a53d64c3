/*
 * Reports the Windows version through the deprecated GetVersionExA and GetVersion calls, with the
 * deprecation warnings silenced around each call.
 */
#include "tarvel/platform/system_version.h"

#include <windows.h>

#include "backend/native_errors.h"

namespace tarvel::platform {

SystemVersion system_version(std::error_code& error) {
  SystemVersion version;
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  error = detail::done_or_last_error(GetVersionExA(&info));
#pragma GCC diagnostic pop
  // On failure, the version keeps its default fields.
  if (error) return version;
  version.platform = info.dwPlatformId;
  version.major = info.dwMajorVersion;
  version.minor = info.dwMinorVersion;
  version.build = info.dwBuildNumber;
  return version;
}

std::uint32_t system_version_value() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // Returned packed, exactly as the system gives it.
  return GetVersion();
#pragma GCC diagnostic pop
}

}  // namespace tarvel::platform
