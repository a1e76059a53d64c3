#pragma once
// A local date and time as the system writes one (the run time's DateTimeToStr): the date in the
// system's short date format, a blank, and the time in its long time format. Win32 takes the user's
// locale (GetDateFormat with DATE_SHORTDATE, GetTimeFormat). POSIX has no such settings and writes the
// defaults of the system it stands in for in the United States, M/d/yyyy and h:mm:ss tt:
// "12/16/2026 6:13:31 AM".
#include <ctime>
#include <string>

namespace tarvel::platform {

// Reads the year, month, day, hour, minute and second of the time (as std::localtime fills them).
std::string date_time_text(const std::tm& local);

}  // namespace tarvel::platform
