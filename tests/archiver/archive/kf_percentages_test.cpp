/*
 * Checks KfPercentOf's whole percentages: 0 for a zero total, truncation so that 1 of 3 gives 33,
 * operands beyond 32 bits, and a cap of 100 when the part exceeds the total.
 */
#include "archiver/archive/kf_percentages.h"

#include <gtest/gtest.h>

namespace tarvel::archiver {
namespace {

TEST(KfPercentagesTest, Percentages) {
  EXPECT_EQ(KfPercentOf(50, 0), 0);
  EXPECT_EQ(KfPercentOf(10, 10), 100);
  EXPECT_EQ(KfPercentOf(1, 3), 33);
  EXPECT_EQ(KfPercentOf(20'000'000, 40'000'000), 50);
  EXPECT_EQ(KfPercentOf(3'000'000'000LL, 6'000'000'000LL), 50);
  EXPECT_EQ(KfPercentOf(20, 10), 100);
}

}  // namespace
}  // namespace tarvel::archiver
