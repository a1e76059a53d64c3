#pragma once
// The backends' side of errors.h: what each system reports, as a code of the layer's category.
#include <string>
#include <system_error>

namespace tarvel::platform::detail {

// The system's own number of a failure (errno on POSIX, a Windows system error number on Win32).
std::error_code from_native_error(int native);
// The calling thread's last failure (errno, GetLastError).
std::error_code last_native_error();
// Nothing when the call succeeded, else the calling thread's last failure.
inline std::error_code done_or_last_error(bool done) { return done ? std::error_code() : last_native_error(); }
// The last failure of a call on a path in the system's form, as last_native_error. POSIX's ENOENT stands
// for a missing file and a missing folder on the way alike; it becomes path_not_found when the path's
// folder is missing, as Windows tells the two apart.
std::error_code last_path_error(const std::string& native_path);
// The text of a Windows number that the layer's own table does not hold: the system's text on Win32,
// a text naming the number on POSIX.
std::string unknown_error_text(int windows_number);

}  // namespace tarvel::platform::detail
