#include "network_wait.h"

#include <algorithm>

namespace tarvel::platform::detail {

namespace {
// Short enough that a program's window stays responsive while it waits, and that an abandoned wait
// ends at once.
constexpr std::chrono::milliseconds kRound{10};
}  // namespace

std::error_code to_std(const boost::system::error_code& error) { return static_cast<std::error_code>(error); }

bool NetworkWait::until(const std::function<bool()>& done, Clock::time_point deadline,
                        const std::function<void()>& cancel) {
  const bool in_rounds = on_idle_ || abandon_;
  while (!done()) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline || (abandon_ && *abandon_)) {
      cancel();
      while (!done()) {
        if (io_.stopped()) io_.restart();
        io_.run_one();
      }
      return false;
    }
    if (io_.stopped()) io_.restart();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    io_.run_one_for(in_rounds ? std::min<std::chrono::milliseconds>(kRound, left) : left);
    if (on_idle_ && !done()) on_idle_();
  }
  return true;
}

}  // namespace tarvel::platform::detail
