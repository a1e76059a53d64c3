/*
 * Checks that the current folder can be set, read back and used to expand relative names even when
 * its path is longer than MAX_PATH. Also checks that full paths keep a last name that looks like a
 * device as an ordinary file name.
 */
#include "tarvel/platform/current_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tarvel/platform/text.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

// A folder whose path is longer than the system's MAX_PATH, made, without its final "\".
std::string long_folder(const std::string& tag) {
  std::string folder = test::make_scratch_folder(tag);
  // Six levels of 47 characters add 282. Once the final backslash is dropped, the check below
  // passes only if the scratch folder's own path adds 20 or more.
  for (int level = 0; level < 6; ++level) folder += "a folder of the tree with a rather long name " + std::to_string(level) + "\\";
  std::filesystem::create_directories(test::native(folder));
  folder.pop_back();
  EXPECT_GT(folder.size(), 300u);
  return folder;
}

TEST(CurrentFolder, AFolderBeyondMaxPathIsMadeCurrentToldAndExpandedFrom) {
  std::error_code error;
  const std::string before = current_folder(error);
  ASSERT_FALSE(error) << error.message();
  const std::string folder = long_folder("current");
  ASSERT_FALSE(set_current_folder(folder));
  const std::string now = current_folder(error);
  const std::string full = full_path_name("update.got");
  (void)set_current_folder(before);
  EXPECT_FALSE(error) << error.message();
  EXPECT_TRUE(same_text_ignoring_case(now, folder)) << now;
  EXPECT_TRUE(same_text_ignoring_case(full, folder + "\\update.got")) << full;
  // The folder x is never made, so this expectation shows that ".." cancels it even though x does
  // not exist.
  EXPECT_TRUE(same_text_ignoring_case(full_path_name(folder + "\\x\\..\\update.got"), folder + "\\update.got"));
}

// Windows expands a last name such as "nul.mp3" to its device; a full path of the layer names the file.
TEST(CurrentFolder, FullPathsKeepALastNameThatLooksLikeADevice) {
  const std::string folder = test::make_scratch_folder("devices") + "album";
  std::error_code error;
  const std::string before = current_folder(error);
  ASSERT_FALSE(error) << error.message();
  std::filesystem::create_directories(test::native(folder));
  ASSERT_FALSE(set_current_folder(folder));
  // The relative name is expanded against the current folder that was just set, not taken as the
  // AUX device.
  const std::string relative = full_path_name("aux.txt");
  (void)set_current_folder(before);
  EXPECT_TRUE(same_text_ignoring_case(relative, folder + "\\aux.txt")) << relative;
  for (const char* name : {"nul.mp3", "NUL", "con", "Com1.txt", "nul .txt"}) {
    EXPECT_EQ(full_path_name(folder + "\\" + name), folder + "\\" + name);
    // A parent step before the name must not turn the device-like name into a device either.
    EXPECT_EQ(full_path_name(folder + "\\x\\..\\" + name), folder + "\\" + name);
  }
  // A device name in the middle of the path is simply removed by the "..", which leaves the
  // folder.
  EXPECT_EQ(full_path_name(folder + "\\nul\\.."), folder);
}

}  // namespace
}  // namespace tarvel::platform
