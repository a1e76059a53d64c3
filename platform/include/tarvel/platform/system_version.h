#pragma once
// The operating system's version, as GetVersionEx reports it.
#include <cstdint>
#include <system_error>

namespace tarvel::platform {

constexpr std::uint32_t kPlatformWin32s = 0;
constexpr std::uint32_t kPlatformWindows9x = 1;
constexpr std::uint32_t kPlatformWindowsNt = 2;

struct SystemVersion {
  std::uint32_t platform = 0;
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

// Nothing and the code when the system does not say. POSIX reports the NT family, with the kernel's
// release numbers.
[[nodiscard]] SystemVersion system_version(std::error_code& error);

// The version as one value (GetVersion): major version in the low byte, minor in the next, the build
// number in the high 16 bits, bit 31 set outside the NT family. POSIX: the kernel's release numbers and
// build 0.
std::uint32_t system_version_value();

}  // namespace tarvel::platform
