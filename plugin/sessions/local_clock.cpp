#include "plugin/sessions/local_clock.h"

#include <chrono>
#include <mutex>

namespace tarvel::plugin {
namespace {

// Days from 1 January 1970 to a date of the proleptic Gregorian calendar (month 1 to 12).
long DaysFromCivil(int year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<long>(era) * 146097 + day_of_era - 719468;
}

}  // namespace

std::tm LocalTimeNow() {
  static std::mutex clock_lock;  // std::localtime hands every thread the same result object
  // The last second's conversion is kept: std::localtime looks at the system's time zone anew on every
  // call, and every request asks the time at least once.
  static std::time_t converted = -1;
  static std::tm local{};
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::lock_guard<std::mutex> hold(clock_lock);
  if (now != converted) {
    local = *std::localtime(&now);
    converted = now;
  }
  return local;
}

double LocalDateTimeNow() {
  const std::tm local = LocalTimeNow();
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return 25569.0 + static_cast<double>(DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)) +
         seconds / 86400.0;
}

}  // namespace tarvel::plugin
