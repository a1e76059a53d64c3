#include "tarvel/platform/file_streams.h"

#include <gtest/gtest.h>

#include <string>

#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

TEST(ScratchFileTest, NobodyElseCanOpenItAndItGoesWithItsHandle) {
  std::string folder = test::make_scratch_folder("scratch");
  std::string path = folder + "VMS1.TMP";
  {
    OpenFile made;
    ASSERT_EQ(made.create(path), 0u);
  }
  OpenFile scratch;
  ASSERT_EQ(scratch.open_scratch(path), 0u);
  EXPECT_EQ(scratch.write("scratch", 7), 7);
  EXPECT_EQ(scratch.seek(0, 0), 0);
  char back[8] = {};
  EXPECT_EQ(scratch.read(back, 7), 7);
  EXPECT_EQ(std::string(back), "scratch");
  OpenFile other;
  EXPECT_NE(other.open(path, FileAccess::read, FileShare::read_write), 0u);
  scratch.close();
  EXPECT_FALSE(file_exists(path));
  EXPECT_TRUE(list_folder(folder).empty());
}

TEST(ScratchFileTest, AMissingFileCannotBeOpened) {
  std::string folder = test::make_scratch_folder("scratch");
  OpenFile scratch;
  EXPECT_NE(scratch.open_scratch(folder + "missing.tmp"), 0u);
  EXPECT_FALSE(scratch.is_open());
}

}  // namespace
}  // namespace tarvel::platform
