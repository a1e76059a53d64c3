#include "archiver/archive/kf_pad_lock.h"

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

}  // namespace
}  // namespace tarvel::archiver
