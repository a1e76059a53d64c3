/*
 * Formats a std::tm local time as the user's short date, a space and the time, using the ANSI
 * Win32 formatting calls. The weekday is computed here because SYSTEMTIME carries one and
 * std::tm's is not used.
 */
#include "tarvel/platform/date_time_text.h"

#include <windows.h>

namespace tarvel::platform {

namespace {

// 0 for Sunday, for a date of the Gregorian calendar (month 1 to 12).
WORD day_of_week(int year, int month, int day) {
  // Worked example: 2024-03-01 gives (2024+506-20+5+2+1) % 7 = 5, a Friday; for 2024-01-01 the
  // year drops to 2023, giving 2514 % 7 = 1, a Monday.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) --year;
  return static_cast<WORD>((year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7);
}

// What the call writes, in the ANSI code page; empty when it fails.
template <typename Call>
std::string formatted(Call call) {
  char text[128];
  const int length = call(text, static_cast<int>(sizeof text));
  // The returned length counts the terminating null, so 11 for "01/02/2024" keeps 10 characters; 0
  // means failure, and the result is then empty.
  return length > 0 ? std::string(text, static_cast<std::size_t>(length - 1)) : std::string();
}

}  // namespace

std::string date_time_text(const std::tm& local) {
  SYSTEMTIME time = {};
  // std::tm counts years from 1900 and months from 0, while SYSTEMTIME wants the full year and
  // months 1 to 12.
  time.wYear = static_cast<WORD>(local.tm_year + 1900);
  time.wMonth = static_cast<WORD>(local.tm_mon + 1);
  time.wDay = static_cast<WORD>(local.tm_mday);
  time.wDayOfWeek = day_of_week(time.wYear, time.wMonth, time.wDay);
  time.wHour = static_cast<WORD>(local.tm_hour);
  time.wMinute = static_cast<WORD>(local.tm_min);
  time.wSecond = static_cast<WORD>(local.tm_sec);
  const std::string date = formatted([&](char* text, int size) {
    return GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text, size);
  });
  const std::string clock = formatted([&](char* text, int size) {
    return GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, size);
  });
  return date + " " + clock;
}

}  // namespace tarvel::platform
