/*
 * Converts Unix seconds to day-based date-time values and back, and maps a read-only attribute to
 * Unix permission bits and Unix file types and the owner-write bit to attributes.
 */
#include "archiver/files/kf_unix_conversions.h"

#include <cmath>

#include "archiver/runtime/kf_file_attributes.h"

namespace tarvel::archiver {

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970 as a date-time value
constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

double KfUnixToDateTime(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay, rest = seconds % kSecondsPerDay;
  // Flooring the division keeps times before 1970 right: -1 gives day -1 and 86399 seconds.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  return kUnixEpochDays + static_cast<double>(days) + static_cast<double>(rest) / kSecondsPerDay;
}

std::int64_t KfDateTimeToUnix(double date_time) {
  double whole = std::floor(date_time);
  std::int64_t days = static_cast<std::int64_t>(whole) - static_cast<std::int64_t>(kUnixEpochDays);
  // Dates before 1970 are clamped to the epoch day.
  if (days < 0) days = 0;
  std::int64_t milliseconds = std::llround((date_time - whole) * kSecondsPerDay * 1000.0);
  std::int64_t seconds = milliseconds / 1000;
  // Rounding to milliseconds can reach a full day just before midnight, so the seconds are capped
  // at 86399.
  if (seconds >= kSecondsPerDay) seconds = kSecondsPerDay - 1;
  return days * kSecondsPerDay + seconds;
}

std::uint32_t KfAttrToUnixMode(std::uint32_t attributes) { return (attributes & faReadOnly) != 0 ? 0444 : 0744; }

std::uint32_t KfUnixModeToAttr(std::uint32_t mode) {
  std::uint32_t attributes = 0;
  // The file type bits: folders map to faDirectory, and the device, FIFO, link and socket types
  // map to faSysFile.
  switch (mode & 0xF000) {
    case 0x4000: attributes = faDirectory; break;
    case 0x1000:
    case 0x2000:
    case 0x6000:
    case 0xA000:
    case 0xC000: attributes = faSysFile; break;
    default: break;
  }
  if ((mode & 0200) == 0) attributes |= faReadOnly;
  return attributes;
}

}  // namespace tarvel::archiver
