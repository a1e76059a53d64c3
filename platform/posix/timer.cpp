#include "tarvel/platform/timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

// A thread counts the interval and posts a tick to a window of the owning thread; a tick still
// waiting in the queue keeps the next from being posted.
struct Timer::State {
  std::function<void()> on_timer;
  unsigned interval = 1000;
  bool enabled = false;
  std::unique_ptr<MessageWindow> window;
  std::atomic<bool> tick_waiting{false};

  std::mutex mutex;
  std::condition_variable changed;
  unsigned generation = 0;  // each start or stop; a counting thread of an older one ends
  std::thread counter;

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++generation;
      enabled = false;
    }
    changed.notify_all();
    if (counter.joinable()) counter.join();
  }

  void start() {
    stop();
    unsigned mine;
    {
      std::lock_guard<std::mutex> lock(mutex);
      mine = ++generation;
      enabled = true;
    }
    const WindowHandle target = window->handle();
    const auto period = std::chrono::milliseconds(interval ? interval : 1);
    counter = std::thread([this, mine, target, period] {
      std::unique_lock<std::mutex> lock(mutex);
      auto next = std::chrono::steady_clock::now() + period;
      while (generation == mine) {
        if (changed.wait_until(lock, next, [&] { return generation != mine; })) break;
        next += period;
        // A window that is gone takes no more ticks.
        if (!tick_waiting.exchange(true)) (void)post_message(target, kWmUser, 0, 0);

      }
    });
  }
};

Timer::Timer(std::function<void()> on_timer) : state_(std::make_unique<State>()) {
  state_->on_timer = std::move(on_timer);
  State* state = state_.get();
  state_->window = std::make_unique<MessageWindow>([state](unsigned message, std::uintptr_t, std::intptr_t) {
    if (message != kWmUser) return std::intptr_t{0};
    state->tick_waiting = false;
    if (!state->enabled) return std::intptr_t{0};
    std::function<void()> on_timer = state->on_timer;  // the handler may destroy its timer
    on_timer();
    return std::intptr_t{0};
  });
}

Timer::~Timer() { state_->stop(); }

unsigned Timer::interval() const { return state_->interval; }

void Timer::set_interval(unsigned milliseconds) {
  state_->interval = milliseconds;
  if (state_->enabled) state_->start();
}

bool Timer::enabled() const { return state_->enabled; }

void Timer::set_enabled(bool enabled) {
  if (enabled)
    state_->start();
  else
    state_->stop();
}

}  // namespace tarvel::platform
