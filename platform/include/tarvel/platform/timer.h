#pragma once
// A timer of the thread that makes it, like Win32's: while enabled, on_timer runs on that thread's
// message loop about once per interval, when the loop gets to it. Ticks do not pile up: a loop that was
// busy for several intervals sees one. Setting the interval or enabling it starts the count afresh.
#include <functional>
#include <memory>

namespace tarvel::platform {

class Timer {
 public:
  explicit Timer(std::function<void()> on_timer);  // disabled, interval 1000 ms
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  unsigned interval() const;
  void set_interval(unsigned milliseconds);
  bool enabled() const;
  void set_enabled(bool enabled);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tarvel::platform
