#include "plugin/sessions/login_throttle.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace tarvel::plugin {
namespace {

using std::chrono::seconds;

class LoginThrottleTest : public ::testing::Test {
 protected:
  void Fail(const std::string& address, int times) {
    for (int i = 0; i < times; ++i) throttle.Failed(address);
  }

  std::chrono::steady_clock::time_point now;
  TLoginThrottle throttle{[this] { return now; }};
};

// The wait after each failure past the fifth: a second, doubled after each further failure, at most a
// minute; the address is checked again once it is over.
TEST_F(LoginThrottleTest, TheWaitGrowsWithTheFailuresUpToAMinute) {
  Fail("a", kLoginFailuresAllowed - 1);
  EXPECT_FALSE(throttle.Slowed("a"));
  const seconds waits[] = {seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(32),
                           seconds(60), seconds(60)};
  for (const seconds wait : waits) {
    throttle.Failed("a");
    now += wait - std::chrono::milliseconds(1);
    EXPECT_TRUE(throttle.Slowed("a")) << wait.count();
    now += std::chrono::milliseconds(1);
    EXPECT_FALSE(throttle.Slowed("a")) << wait.count();
  }
}

TEST_F(LoginThrottleTest, FailuresFurtherApartThanAMinuteStartTheCountAgain) {
  for (int i = 0; i < 3 * kLoginFailuresAllowed; ++i) {
    throttle.Failed("a");
    now += kLoginFailureWindow + seconds(1);
  }
  EXPECT_FALSE(throttle.Slowed("a"));
  Fail("a", kLoginFailuresAllowed);
  EXPECT_TRUE(throttle.Slowed("a"));
}

TEST_F(LoginThrottleTest, ALogInThatHoldsEndsItAndOtherAddressesAreNeverSlowed) {
  Fail("a", kLoginFailuresAllowed + 3);
  ASSERT_TRUE(throttle.Slowed("a"));
  EXPECT_FALSE(throttle.Slowed("b"));
  throttle.Held("a");
  EXPECT_FALSE(throttle.Slowed("a"));
  Fail("a", kLoginFailuresAllowed - 1);
  EXPECT_FALSE(throttle.Slowed("a")) << "counted afresh";
}

// The table keeps kLoginAddressesKept addresses; a new one takes the place of the one whose last
// failure lies furthest back.
TEST_F(LoginThrottleTest, TheTableOfAddressesIsBounded) {
  Fail("first", kLoginFailuresAllowed);
  now += std::chrono::milliseconds(1);
  Fail("last", kLoginFailuresAllowed);
  for (std::size_t i = 0; i < kLoginAddressesKept - 2; ++i) throttle.Failed("10.0." + std::to_string(i));
  EXPECT_TRUE(throttle.Slowed("first"));
  throttle.Failed("one more");
  EXPECT_FALSE(throttle.Slowed("first")) << "forgotten";
  EXPECT_TRUE(throttle.Slowed("last"));
}

}  // namespace
}  // namespace tarvel::plugin
