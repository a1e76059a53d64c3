/*
 * Formats a broken-down local time as month/day/year with a 12-hour clock and an AM or PM suffix.
 */
#include "tarvel/platform/date_time_text.h"

#include <cstdio>

namespace tarvel::platform {

std::string date_time_text(const std::tm& local) {
  // Hour 0 shows as 12 (AM), and hour 13 shows as 1 (PM).
  const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  char text[64];
  std::snprintf(text, sizeof text, "%d/%d/%04d %d:%02d:%02d %s", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, hour, local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM");
  return text;
}

}  // namespace tarvel::platform
