#include "archiver/archive/kf_pad_lock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace tarvel::archiver {
namespace {

TEST(KfPadLockTest, HoldsNestAndReleaseOneByOne) {
  TKfPadLock lock;
  lock.Hold(true);
  lock.Hold(true);
  EXPECT_EQ(lock.Count(), 2);
  lock.Hold(false);
  lock.Hold(false);
  lock.Hold(false);
  EXPECT_EQ(lock.Count(), 0);
}

TEST(KfPadLockTest, KeepsAnotherThreadOutUntilTheLastHoldIsReleased) {
  TKfPadLock lock;
  std::atomic<bool> entered{false};
  lock.Hold(true);
  lock.Hold(true);
  std::thread other([&] {
    lock.Hold(true);
    entered = true;
    lock.Hold(false);
  });
  // Each wait proves an absence: the other thread has had ample time to get in, had the lock let it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(entered);
  lock.Hold(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(entered) << "one of two holds released";
  lock.Hold(false);
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(lock.Count(), 0);
}

}  // namespace
}  // namespace tarvel::archiver
