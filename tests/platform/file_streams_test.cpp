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
    ASSERT_FALSE(made.create(path));
  }
  OpenFile scratch;
  ASSERT_FALSE(scratch.open_scratch(path));
  std::error_code error;
  EXPECT_EQ(scratch.write("scratch", 7, error), 7);
  EXPECT_EQ(scratch.seek(0, 0, error), 0);
  char back[8] = {};
  EXPECT_EQ(scratch.read(back, 7, error), 7);
  EXPECT_FALSE(error);
  EXPECT_EQ(std::string(back), "scratch");
  OpenFile other;
  EXPECT_TRUE(other.open(path, FileAccess::read, FileShare::read_write));
  scratch.close();
  EXPECT_FALSE(file_exists(path));
  EXPECT_TRUE(list_folder(folder, error).empty());
}

TEST(ScratchFileTest, AMissingFileCannotBeOpened) {
  std::string folder = test::make_scratch_folder("scratch");
  OpenFile scratch;
  EXPECT_EQ(scratch.open_scratch(folder + "missing.tmp"), make_error_code(SystemError::file_not_found));
  EXPECT_FALSE(scratch.is_open());
}

// The same failure gives the same code on both backends.
TEST(OpenFileTest, FailuresGiveTheCodesOfTheFailure) {
  std::string folder = test::make_scratch_folder("open");
  OpenFile file;
  EXPECT_EQ(file.open(folder + "none.txt", FileAccess::read, FileShare::read), make_error_code(SystemError::file_not_found));
  EXPECT_EQ(file.create(folder + "none\\a.txt"), make_error_code(SystemError::path_not_found));
  EXPECT_EQ(file.open(test::make_scratch_folder("folder"), FileAccess::read, FileShare::read),
            make_error_code(SystemError::access_denied));

  OpenFile holder;
  ASSERT_FALSE(holder.create(folder + "held.txt", FileAccess::write, FileShare::read));
  EXPECT_EQ(file.open(folder + "held.txt", FileAccess::write, FileShare::read_write),
            make_error_code(SystemError::sharing_violation));
  EXPECT_FALSE(file.open(folder + "held.txt", FileAccess::read, FileShare::read_write));

  std::error_code error;
  EXPECT_EQ(file.seek(-1, 0, error), -1);
  EXPECT_EQ(error, make_error_code(SystemError::negative_seek));
  file.close();
  char byte = 0;
  EXPECT_EQ(file.read(&byte, 1, error), 0);
  EXPECT_EQ(error, make_error_code(SystemError::invalid_handle));
  EXPECT_EQ(file.set_size(0), make_error_code(SystemError::invalid_handle));
}

}  // namespace
}  // namespace tarvel::platform
