#pragma once
// Stop requests from the console: Ctrl-C and, on POSIX, SIGTERM.
#include <functional>
#include <system_error>

namespace tarvel::platform {

// From now on a stop request calls the function once, on a thread of the layer's own (never inside a
// signal handler), so it may post messages; or the code of the failure when requests cannot be
// watched. Call it before the program starts other threads.
std::error_code watch_stop_requests(std::function<void()> on_stop);

}  // namespace tarvel::platform
