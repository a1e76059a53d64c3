#pragma once
// The top of a thread that the programs start: nothing may end the program from there.
#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>

#include "tarvel/platform/diagnostics.h"

namespace tarvel::platform {

// A body that keeps failing runs again after a pause that grows from 10 ms, doubling with each failed
// round in a row, to at most a second: it costs little, and a stop waits little.
constexpr std::chrono::milliseconds kThreadTopLongestPause{1000};

constexpr std::chrono::milliseconds thread_top_pause(unsigned failures_in_a_row) {
  std::chrono::milliseconds pause{10};
  for (unsigned failure = 1; failure < failures_in_a_row && pause < kThreadTopLongestPause; ++failure) pause *= 2;
  return std::min(pause, kThreadTopLongestPause);
}

// Runs the thread's body until it returns; whatever it throws is noted (as "<name> recovered from:
// ...", rate-limited) and the body runs again after a pause (thread_top_pause), so a failure (memory
// that ran short, most likely) costs that round and the thread goes on. A round that ran longer than the
// longest pause before it failed starts the pauses again from the shortest. The body must leave its state
// fit for the next round when something leaves it.
template <typename Body>
void run_at_thread_top(std::string_view name, Body&& body) {
  static RareNote failures_noted;  // one for each place that starts such a thread
  unsigned failures = 0;
  for (;;) {
    const auto round_start = std::chrono::steady_clock::now();
    try {
      body();
      return;
    } catch (...) {
      failures_noted.note_failure(name);
    }
    if (std::chrono::steady_clock::now() - round_start > kThreadTopLongestPause) failures = 0;
    std::this_thread::sleep_for(thread_top_pause(++failures));
  }
}

}  // namespace tarvel::platform
