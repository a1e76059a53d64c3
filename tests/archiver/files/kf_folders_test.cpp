/*
 * Checks the folder helpers against a scratch folder that holds one file and one subfolder. The
 * tests cover making every level of a path, and forming or reserving names for temporary files.
 * SetUp builds both entries before each test, so a path below a file and an existing subfolder can
 * both be tried.
 */
#include "archiver/files/kf_folders.h"

#include <gtest/gtest.h>

#include "archiver/files/kf_file_search.h"
#include "archiver/runtime/kf_runtime.h"
#include "tarvel/platform/files.h"
#include "test_files.h"
#include "test_support.h"

namespace tarvel::archiver {
namespace {

using test_files::make_file;

class FoldersTest : public testing::Test {
 protected:
  void SetUp() override {
    make_file(root_ + "notes.txt");
    (void)platform::create_directory(root_ + "sub");
  }

  std::string root_ = test::make_scratch_folder("folders");
};

TEST_F(FoldersTest, MakesEveryFolderOfAPath) {
  KfMakeFolderPath(root_ + "x\\y\\z");
  EXPECT_TRUE(KfFolderExists(root_ + "x\\y\\z"));
  // Making a path that already exists, this time with a trailing backslash, must not throw.
  KfMakeFolderPath(root_ + "x\\y\\z\\");
  try {
    KfMakeFolderPath(root_ + "notes.txt\\inner");
    ADD_FAILURE() << "a folder was made below a file";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode, 183);  // the file in the way of its folder, on both backends
  }
}

TEST_F(FoldersTest, TemporaryNamesGoToTheFolderOrTheSystemsOne) {
  std::error_code error;
  std::string reserved = KfReserveTempFile(root_, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(reserved.rfind(root_ + "VMS", 0), 0u) << reserved;
  EXPECT_TRUE(platform::file_exists(reserved));
  std::string again = KfReserveTempFile(root_, error);
  EXPECT_NE(again, reserved);
  // KfTempFileNameFor only forms the name and leaves no file behind, unlike KfReserveTempFile.
  std::string formed = KfTempFileNameFor(root_ + "sub", false, error);
  EXPECT_EQ(formed.rfind(root_ + "sub\\VMS", 0), 0u) << formed;
  EXPECT_FALSE(platform::file_exists(formed));
  // A folder that does not exist gives a name in some other folder, with no error set.
  std::string elsewhere = KfTempFileNameFor(root_ + "missing", false, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(elsewhere.find("missing"), std::string::npos) << elsewhere;
}

}  // namespace
}  // namespace tarvel::archiver
