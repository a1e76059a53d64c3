/*
 * Packs a local time into the MS-DOS date and time form that both backends share.
 */
#include "dos_stamp.h"

namespace tarvel::platform::detail {

std::uint32_t dos_stamp(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980 || year > 2107) return 0;
  std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) | (static_cast<std::uint32_t>(month) << 5) |
                       static_cast<std::uint32_t>(day);
  // Seconds are stored halved, so an odd second is lost: 10:20:31 gives (10<<11)|(20<<5)|15 =
  // 21135.
  std::uint32_t time = (static_cast<std::uint32_t>(hour) << 11) | (static_cast<std::uint32_t>(minute) << 5) |
                       static_cast<std::uint32_t>(second / 2);
  // The date takes the high 16 bits and the time the low 16.
  return (date << 16) | time;
}

}  // namespace tarvel::platform::detail
