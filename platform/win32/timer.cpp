/*
 * Runs a callback every interval on the thread that enabled it, using system timers made without a
 * window. Each Timer owns a State, and start registers it in a per-thread map under the number
 * SetTimer returns. timer_procedure finds the State by that number and calls its handler. stop
 * kills the system timer and erases the entry, so a disabled or destroyed Timer is never found
 * again.
 */
#include "tarvel/platform/timer.h"

#include <windows.h>

#include <map>

#include "procedure_exceptions.h"

namespace tarvel::platform {

// The per-thread map points at this State, which state_ owns; stop erases that pointer before the
// Timer's destructor finishes.
struct Timer::State {
  std::function<void()> on_timer;
  unsigned interval = 1000;
  UINT_PTR id = 0;  // while enabled
};

namespace {

// A thread's timers by the number SetTimer gave them.
thread_local std::map<UINT_PTR, Timer::State*> timers;

void CALLBACK timer_procedure(HWND, UINT, UINT_PTR id, DWORD) {
  auto found = timers.find(id);
  if (found == timers.end()) return;
  std::function<void()> on_timer = found->second->on_timer;  // the handler may destroy its timer
  if (on_timer) detail::guarded_procedure(0, [&] { on_timer(); return 0; });
}

void stop(Timer::State& state) {
  if (!state.id) return;
  KillTimer(nullptr, state.id);
  timers.erase(state.id);
  state.id = 0;
}

void start(Timer::State& state) {
  // Stopping first makes a restart replace the old system timer and map entry rather than add a
  // second one.
  stop(state);
  // An interval of 0 asks for the system's shortest timer instead.
  state.id = SetTimer(nullptr, 0, state.interval ? state.interval : USER_TIMER_MINIMUM, timer_procedure);
  // SetTimer gives 0 on failure, which leaves the timer disabled, so enabled() reports false.
  if (state.id) timers[state.id] = &state;
}

}  // namespace

Timer::Timer(std::function<void()> on_timer) : state_(std::make_unique<State>()) {
  state_->on_timer = std::move(on_timer);
}

Timer::~Timer() { stop(*state_); }

unsigned Timer::interval() const { return state_->interval; }

void Timer::set_interval(unsigned milliseconds) {
  state_->interval = milliseconds;
  // A disabled timer only stores the interval; the next start uses it.
  if (state_->id) start(*state_);
}

bool Timer::enabled() const { return state_->id != 0; }

void Timer::set_enabled(bool enabled) {
  if (enabled)
    start(*state_);
  else
    stop(*state_);
}

}  // namespace tarvel::platform
