#pragma once
// Stop requests from the console: Ctrl-C and, on POSIX, SIGTERM.
#include <functional>

namespace tarvel::platform {

// From now on a stop request calls the function once, on a thread of the layer's own (never inside a
// signal handler), so it may post messages. Call it before the program starts other threads.
void watch_stop_requests(std::function<void()> on_stop);

}  // namespace tarvel::platform
