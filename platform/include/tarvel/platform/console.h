#pragma once
// Stop requests from the console: Ctrl-C and, on POSIX, SIGTERM; and the signal of the file-size limit.
#include <functional>
#include <system_error>

namespace tarvel::platform {

// From now on a stop request calls the function once, on a thread of the layer's own (never inside a
// signal handler), so it may post messages; or the code of the failure when requests cannot be
// watched. Call it before the program starts other threads.
[[nodiscard]] std::error_code watch_stop_requests(std::function<void()> on_stop);

// A write past the process's file-size limit fails from now on, as on a full disk, instead of ending
// the program (POSIX's SIGXFSZ is ignored; Win32 has no such limit); or the code of the failure.
[[nodiscard]] std::error_code fail_writes_past_size_limit();

}  // namespace tarvel::platform
