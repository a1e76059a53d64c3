#pragma once
// Slows the guessing of passwords: a client address whose log-ins failed kLoginFailuresAllowed times,
// each within kLoginFailureWindow of the one before, has its further tries answered as failed without
// their credentials being checked, first for a second after the failure, then twice as long after each
// further failure, up to kLoginLongestWait. A log-in that holds ends it for its address. Other
// addresses are never slowed. At most kLoginAddressesKept addresses are remembered; a new one takes
// the place of the one whose last failure lies furthest back. Any thread may call it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace tarvel::plugin {

constexpr int kLoginFailuresAllowed = 5;
constexpr std::chrono::minutes kLoginFailureWindow{1};
constexpr std::chrono::seconds kLoginFirstWait{1};
constexpr std::chrono::seconds kLoginLongestWait{60};
constexpr std::size_t kLoginAddressesKept = 4096;

class TLoginThrottle {
 public:
  using TClock = std::function<std::chrono::steady_clock::time_point()>;
  explicit TLoginThrottle(TClock now) : now_(std::move(now)) {}

  // Whether the address's tries are to be answered as failed, unchecked, now.
  bool Slowed(const std::string& address);
  // A log-in of the address was checked and failed, or held.
  void Failed(const std::string& address);
  void Held(const std::string& address);

 private:
  struct TFailures {
    int count = 0;
    std::chrono::steady_clock::time_point last;
    std::chrono::steady_clock::time_point slowed_until;
  };

  TClock now_;
  std::mutex lock_;
  std::unordered_map<std::string, TFailures> addresses_;
};

}  // namespace tarvel::plugin
