/*
 * Tests the drive queries on paths: free space by drive type, whether a path is on a removable
 * drive, its drive letter, and volume labels. The fixture maps a drive letter onto its scratch
 * folder with a chosen type and capacity, and removes the letters R, Q and F when each test ends.
 */
#include "archiver/files/kf_drives.h"

#include <gtest/gtest.h>

#include "tarvel/platform/volumes.h"
#include "test_files.h"
#include "test_support.h"

namespace tarvel::archiver {
namespace {

using test_files::make_file;

class DriveTest : public testing::Test {
 protected:
  ~DriveTest() override {
    for (char letter : {'R', 'Q', 'F'}) platform::remove_stand_in_drive(letter);
  }
  void Drive(char letter, platform::DriveType type, std::int64_t capacity) {
    platform::set_stand_in_drive({letter, disk_, type, capacity});
  }
  std::string disk_ = test::make_scratch_folder("disk");
};

TEST_F(DriveTest, FreeSpaceByDriveType) {
  // A path with no drive letter gives -1.
  EXPECT_EQ(KfDriveFreeSpace("a\\b.zip"), -1);
  Drive('F', platform::DriveType::fixed, 5LL << 30);
  // A fixed drive reports kKfMaxInt, even with a capacity of 5 GiB.
  EXPECT_EQ(KfDriveFreeSpace("F:\\x.zip"), kKfMaxInt);
  Drive('Q', platform::DriveType::ramdisk, 1000);
  EXPECT_EQ(KfDriveFreeSpace("Q:\\x.zip"), -1);
  Drive('R', platform::DriveType::removable, 1000);
  make_file(disk_ + "used.bin", std::string(300, 'u'));
  // Capacity 1000 less the 300 bytes of used.bin leaves 700.
  EXPECT_EQ(KfDriveFreeSpace("R:\\x.zip"), 700);
  EXPECT_TRUE(KfIsOnRemovableDrive("R:\\x.zip"));
  EXPECT_FALSE(KfIsOnRemovableDrive("F:\\x.zip"));
  EXPECT_EQ(KfDriveLetterOf("R:\\x.zip"), 'R');
  // The letter comes back in the case it was written.
  EXPECT_EQ(KfDriveLetterOf("r:\\x.zip"), 'r');
}

TEST_F(DriveTest, TheOwnDisksFreeSpaceIsKnown) {
  std::string folder = test::make_scratch_folder("free");
  std::int64_t free = KfDriveFreeSpace(folder + "x.zip");
  EXPECT_GT(free, 0);
  EXPECT_LE(free, kKfMaxInt);
  EXPECT_FALSE(KfIsOnRemovableDrive(folder + "x.zip"));
}

TEST_F(DriveTest, SpanDisksAreLabelledWithTheirNumber) {
  Drive('R', platform::DriveType::removable, 1000);
  EXPECT_EQ(KfLabelSpanDisk('R', 1), 0u);
  std::error_code error;
  // Span disk 1 is labelled PKBACK# 001.
  EXPECT_EQ(platform::volume_label("R:\\", error), "PKBACK# 001");
  EXPECT_EQ(KfLabelVolume("A-LABEL-TOO-LONG", 'R'), 0u);
  // The 16-character label is cut to its first 11 characters, and the call still returns 0.
  EXPECT_EQ(platform::volume_label("R:", error), "A-LABEL-TOO");
  EXPECT_FALSE(error);
}

}  // namespace
}  // namespace tarvel::archiver
