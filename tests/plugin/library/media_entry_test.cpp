/*
 * Checks that a file entry's two time forms, a 64-bit tick count and a day count from 30 December
 * 1899, convert into each other exactly, and that each TFilePack factory derives the form it is
 * not given.
 */
#include "plugin/library/media_entry.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace tarvel::plugin {
namespace {

TEST(TFilePack, TheTwoTimeFormsKeepInStep) {
  EXPECT_EQ(FileTimeToDate(0), -109205.0);
  EXPECT_EQ(DateToFileTime(0.0), 94353120000000000ULL);  // 30 December 1899, 00:00
  EXPECT_EQ(FileTimeToDate(94353120000000000ULL), 0.0);
  EXPECT_EQ(DateToFileTime(36925.0), 126256320000000000ULL);
  EXPECT_EQ(FileTimeToDate(126256320000000000ULL), 36925.0);
  EXPECT_EQ(DateToFileTime(-109205.0), 0u);
  EXPECT_EQ(DateToFileTime(0.5), 94353120000000000ULL + 432000000000ULL);

  const TFilePackPtr made = TFilePack::Create("a.m3u", "C:\\A\\", 12, 32, 126256467060000000ULL);
  EXPECT_EQ(made->DateTime, FileTimeToDate(126256467060000000ULL));
  const TFilePackPtr loaded = TFilePack::CreateFromDateTime("a.m3u", "C:\\A\\", 12, 0, 36925.25);
  EXPECT_EQ(loaded->FileTime, 126256320000000000ULL + 216000000000ULL);
  EXPECT_EQ(loaded->DateTime, 36925.25);
  // A time from the folder listing survives the trip through the date form to within a microsecond.
  const TFilePackPtr again = TFilePack::CreateFromDateTime("a", "", 0, 0, made->DateTime);
  const auto drift = static_cast<std::int64_t>(again->FileTime - 126256467060000000ULL);
  EXPECT_LE(drift < 0 ? -drift : drift, 10);
}

}  // namespace
}  // namespace tarvel::plugin
