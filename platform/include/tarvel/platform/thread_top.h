#pragma once
// The top of a thread that the programs start: nothing may end the program from there.

namespace tarvel::platform {

// Runs the thread's body until it returns; whatever it throws is caught and the body runs again, so a
// failure (memory that ran short, most likely) costs that round and the thread goes on. The body must
// leave its state fit for the next round when something leaves it.
template <typename Body>
void run_at_thread_top(Body&& body) {
  for (;;) {
    try {
      body();
      return;
    } catch (...) {
    }
  }
}

}  // namespace tarvel::platform
