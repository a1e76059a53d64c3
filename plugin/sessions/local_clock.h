#pragma once
// The local date and time, read safely from any thread: when a session began, and the access log's
// stamps.
#include <ctime>

namespace tarvel::plugin {

std::tm LocalTimeNow();
// The same instant in days since 30 December 1899, as a double.
double LocalDateTimeNow();

}  // namespace tarvel::plugin
