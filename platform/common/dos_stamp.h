#pragma once
// The MS-DOS date and time of a local time, shared by both backends so that they agree on its range.
#include <cstdint>

namespace tarvel::platform::detail {

// A local time (month 1 to 12, day 1 to 31) as an MS-DOS date (high 16 bits) and time (low 16 bits,
// seconds halved); 0 for a year that the seven bits of the DOS year cannot hold, before 1980 or after
// 2107.
std::uint32_t dos_stamp(int year, int month, int day, int hour, int minute, int second);

}  // namespace tarvel::platform::detail
