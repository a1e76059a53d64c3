/*
 * Converts file attributes to and from Unix mode bits, and day-count date-times to and from Unix
 * seconds, checked against fixed values.
 */
#include "archiver/files/kf_unix_conversions.h"

#include <gtest/gtest.h>

#include "archiver/runtime/kf_file_attributes.h"

namespace tarvel::archiver {
namespace {

TEST(KfUnixConversionsTest, TarAndGzipConversions) {
  // 292 is octal 0444 and 484 is octal 0744. So read-only clears every write bit, while a plain
  // archived file stays writable by its owner.
  EXPECT_EQ(KfAttrToUnixMode(faReadOnly), 292u);
  EXPECT_EQ(KfAttrToUnixMode(faArchive), 484u);
  EXPECT_EQ(KfUnixModeToAttr(040755), faDirectory);
  EXPECT_EQ(KfUnixModeToAttr(0100444), faReadOnly);
  EXPECT_EQ(KfUnixModeToAttr(0120777), faSysFile);
  EXPECT_EQ(KfUnixModeToAttr(0100644), 0u);
  EXPECT_DOUBLE_EQ(KfUnixToDateTime(0), 25569.0);
  // 86400 + 43200 seconds is one and a half days, so it lands 1.5 past the day count for Unix
  // zero.
  EXPECT_DOUBLE_EQ(KfUnixToDateTime(86400 + 43200), 25570.5);
  EXPECT_EQ(KfDateTimeToUnix(25570.5), 86400 + 43200);
  EXPECT_EQ(KfDateTimeToUnix(KfUnixToDateTime(1'000'000'007)), 1'000'000'007);
  EXPECT_EQ(KfDateTimeToUnix(100.25), 6 * 3600);
}

}  // namespace
}  // namespace tarvel::archiver
