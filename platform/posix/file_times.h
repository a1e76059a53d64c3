#pragma once
// POSIX file times as Win32 gives them: 100-nanosecond ticks since 1 January 1601, UTC.
#include <sys/stat.h>

#include <cstdint>

namespace tarvel::platform::detail {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

// 0 for a time before 1601, which the ticks cannot hold.
inline std::uint64_t file_time(std::int64_t seconds, std::uint32_t nanoseconds) {
  std::int64_t since_1601 = seconds + kSecondsFrom1601To1970;
  if (since_1601 < 0) return 0;
  return static_cast<std::uint64_t>(since_1601) * kTicksPerSecond + nanoseconds / 100;
}

inline std::uint64_t write_time_of(const struct stat& info) {
  return file_time(info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec));
}

}  // namespace tarvel::platform::detail
