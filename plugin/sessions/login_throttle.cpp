/*
 * Counts failed log-ins per client address in one map under one mutex. Failed records a failure
 * and sets a wait once enough have gathered, Slowed compares the clock against that wait, and Held
 * drops the address.
 */
#include "plugin/sessions/login_throttle.h"

#include <algorithm>

namespace tarvel::plugin {

bool TLoginThrottle::Slowed(const std::string& address) {
  // The clock is read before the lock, so the given callable never runs while the map is held.
  const auto now = now_();
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = addresses_.find(address);
  return found != addresses_.end() && now < found->second.slowed_until;
}

void TLoginThrottle::Failed(const std::string& address) {
  const auto now = now_();
  std::lock_guard<std::mutex> hold(lock_);
  auto found = addresses_.find(address);
  if (found == addresses_.end()) {
    if (addresses_.size() >= kLoginAddressesKept) {
      addresses_.erase(std::min_element(addresses_.begin(), addresses_.end(), [](const auto& a, const auto& b) {
        return a.second.last < b.second.last;
      }));
    }
    found = addresses_.emplace(address, TFailures{}).first;
  }
  TFailures& failures = found->second;
  if (failures.count > 0 && now - failures.last > kLoginFailureWindow) failures.count = 0;
  failures.last = now;
  // With 5 allowed, the 5th failure gives 0 doublings and a 1 s wait, the 6th 2 s, the 7th 4 s,
  // and the 11th 64 s, which is cut to 60 s.
  if (++failures.count < kLoginFailuresAllowed) return;
  // Doubling from the first wait, the shift bounded so that it cannot overflow.
  const int doublings = std::min(failures.count - kLoginFailuresAllowed, 16);
  const auto wait = std::min<std::chrono::steady_clock::duration>(kLoginFirstWait * (1 << doublings), kLoginLongestWait);
  failures.slowed_until = now + wait;
}

void TLoginThrottle::Held(const std::string& address) {
  std::lock_guard<std::mutex> hold(lock_);
  addresses_.erase(address);
}

}  // namespace tarvel::plugin
