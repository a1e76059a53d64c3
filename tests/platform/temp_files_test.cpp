/*
 * Tests temp_file_name and temp_folder. With number zero, temp_file_name creates a new unique file
 * from the prefix. A nonzero number only forms a name from it. A missing folder gives an empty
 * name and an error. Folders deeper than MAX_PATH work both as the target folder and as the
 * system's temporary folder.
 */
#include "tarvel/platform/temp_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

TEST(TempFiles, NumberZeroMakesAFreeFileAndOthersOnlyFormTheName) {
  const std::string folder = test::make_scratch_folder("temp");
  std::error_code error;
  const std::string made = temp_file_name(folder, "VMSX", 0, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(made.rfind(folder + "VMS", 0), 0u) << made;
  EXPECT_EQ(ascii_upper_case(made.substr(made.size() - 4)), ".TMP");
  EXPECT_TRUE(file_exists(made));
  // A second call with zero gives a different name, since the first call's file now exists.
  EXPECT_NE(temp_file_name(folder, "VMS", 0, error), made);

  // The number is written in hexadecimal after the prefix, so 0x1F gives VMS1F.TMP, and no file is
  // made.
  const std::string formed = temp_file_name(folder, "VMS", 0x1F, error);
  EXPECT_FALSE(error);
  EXPECT_TRUE(same_text_ignoring_case(formed, folder + "VMS1F.TMP")) << formed;
  EXPECT_FALSE(file_exists(formed));

  // The system's temporary folder comes back with a trailing backslash.
  const std::string system_folder = temp_folder(error);
  EXPECT_FALSE(error);
  EXPECT_EQ(system_folder.back(), '\\');
  EXPECT_TRUE(directory_exists(system_folder)) << system_folder;
}

TEST(TempFiles, AMissingFolderTakesNoFile) {
  const std::string folder = test::make_scratch_folder("temp");
  std::error_code error;
  // A missing folder yields directory_name_invalid, not path_not_found, and an empty name.
  EXPECT_EQ(temp_file_name(folder + "missing", "VMS", 0, error), "");
  EXPECT_EQ(error, make_error_code(SystemError::directory_name_invalid));
}

TEST(TempFiles, AFolderBeyondMaxPathTakesAFileAsWell) {
  std::string folder = test::make_scratch_folder("temp");
  // Six long folder names take the path past 300 characters, beyond MAX_PATH.
  for (int level = 0; level < 6; ++level) folder += "a folder of the tree with a rather long name " + std::to_string(level) + "\\";
  std::filesystem::create_directories(test::native(folder));
  ASSERT_GT(folder.size(), 300u);
  std::error_code error;
  const std::string made = temp_file_name(folder, "KFZ", 0, error);
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(made.rfind(folder + "KFZ", 0), 0u) << made;
  EXPECT_TRUE(file_exists(made));
  EXPECT_NE(temp_file_name(folder, "KFZ", 0, error), made);
}

// The variable the system's temporary folder comes from, natively and on Win32.
#ifdef _WIN32
constexpr const char* kTempVariable = "TMP";
#else
constexpr const char* kTempVariable = "TMPDIR";
#endif

// Where the system's temporary folder lies more than MAX_PATH characters deep, that folder is still
// the temporary folder, not a failure.
TEST(TempFiles, ATemporaryFolderBeyondMaxPathIsTheSystemsAllTheSame) {
  std::error_code error;
  const std::string before = temp_folder(error);
  std::string folder = test::make_scratch_folder("temp-deep");
  for (int level = 0; level < 6; ++level) folder += "a temporary folder with a rather long name " + std::to_string(level) + "\\";
  std::filesystem::create_directories(test::native(folder));
  ASSERT_GT(folder.size(), 300u);
  // The variable's old value is kept so that it can be put back.
  const char* old = std::getenv(kTempVariable);
  const std::string kept = old != nullptr ? old : "";
#ifdef _WIN32
  // On Win32 the variable gets the backslash form without its trailing backslash, and natively the
  // slash form. Either way temp_folder must return it equal to folder, trailing backslash
  // included.
  test::set_environment(kTempVariable, without_trailing_backslash(folder));
#else
  test::set_environment(kTempVariable, test::native(folder));
#endif
  const std::string deep = temp_folder(error);
  // Copied because the later temp_folder call reuses the same error object.
  const std::error_code deep_error = error;
  // Restored before the checks, so the last temp_folder call and later tests see the original
  // folder again.
  test::set_environment(kTempVariable, kept);
  EXPECT_FALSE(deep_error) << deep_error.message();
  EXPECT_EQ(deep, folder);
  EXPECT_EQ(temp_folder(error), before);
}

}  // namespace
}  // namespace tarvel::platform
