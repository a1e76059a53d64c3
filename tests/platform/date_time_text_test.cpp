/*
 * Checks that date_time_text writes a time as a short date, a blank and a long time. On Windows
 * the text must match what the user's locale gives; elsewhere it must match the US default form.
 */
#include "tarvel/platform/date_time_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvel::platform {
namespace {

// Fills only the calendar fields, with the year counted from 1900 and the month from 0: 7 March
// 2024 becomes tm_year 124 and tm_mon 2.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

// The cases cover midnight as 12 AM, noon as 12 PM and a leap day. Months, days and hours are
// unpadded, while minutes and seconds always have two digits.
const struct {
  std::tm when;
  const char* us;  // M/d/yyyy h:mm:ss tt
} kCases[] = {
    {at(2026, 12, 16, 6, 13, 31), "12/16/2026 6:13:31 AM"},
    {at(2024, 3, 7, 9, 5, 3), "3/7/2024 9:05:03 AM"},
    {at(2025, 1, 2, 0, 0, 0), "1/2/2025 12:00:00 AM"},
    {at(2025, 7, 31, 12, 0, 9), "7/31/2025 12:00:09 PM"},
    {at(1999, 10, 1, 23, 59, 59), "10/1/1999 11:59:59 PM"},
    {at(2000, 2, 29, 13, 1, 0), "2/29/2000 1:01:00 PM"},
};

#ifdef _WIN32
// What the system itself writes for the time in the user's locale.
std::string system_text(const std::tm& when) {
  SYSTEMTIME time = {};
  time.wYear = static_cast<WORD>(when.tm_year + 1900);
  time.wMonth = static_cast<WORD>(when.tm_mon + 1);
  time.wDay = static_cast<WORD>(when.tm_mday);
  time.wHour = static_cast<WORD>(when.tm_hour);
  time.wMinute = static_cast<WORD>(when.tm_min);
  time.wSecond = static_cast<WORD>(when.tm_sec);
  char date[128] = {}, clock[128] = {};
  EXPECT_GT(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, date, sizeof date), 0);
  // Flag 0 asks for the locale's own time format. A result of 0 means the call failed.
  EXPECT_GT(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, clock, sizeof clock), 0);
  return std::string(date) + " " + clock;
}

TEST(DateTimeText, IsTheSystemsShortDateABlankAndItsLongTime) {
  // Here the US text only labels a failure, because the expected text follows whatever locale the
  // user has.
  for (const auto& c : kCases) EXPECT_EQ(date_time_text(c.when), system_text(c.when)) << c.us;
}
#else
TEST(DateTimeText, IsTheUsDefaultsShortDateABlankAndLongTime) {
  for (const auto& c : kCases) EXPECT_EQ(date_time_text(c.when), c.us);
}
#endif

}  // namespace
}  // namespace tarvel::platform
