#pragma once
// Waiting for what another thread or program does: a test waits for a condition, never for a fixed
// time, and its bound is generous, since it only matters when the awaited thing never comes.
#include <chrono>
#include <thread>

namespace tarvel::test {

// Asks the condition until it holds, sleeping `poll` between two looks; false when it still does not
// hold once the bound has passed (it is asked once more then, so a slow look never counts against it).
// A condition may do work of its own, such as handling this thread's messages or reading what came.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(20),
                std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(poll);
  }
}

}  // namespace tarvel::test
