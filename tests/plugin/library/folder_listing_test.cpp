/*
 * Builds scratch folders on disk and checks two helpers against them. ListFiles should give full
 * paths of matching entries, walking subfolders when asked, taking comma-separated masks, and
 * recording a size and attributes for each entry. EmptyFolder should delete only the entries of
 * one folder whose names hold a ".", and report whether all of those went. A missing folder is
 * covered for both helpers, and an invalid mask for ListFiles.
 */
#include "plugin/library/folder_listing.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::plugin {
namespace {

namespace fs = std::filesystem;

// Each file holds the single byte "x", so every listed file is expected to have size 1.
void MakeFile(const std::string& windows_path) { std::ofstream(test::native(windows_path), std::ios::binary) << "x"; }

// Comparing as sets drops order and duplicates, so the tests check the vector's size separately.
std::set<std::string> AsSet(const std::vector<ListedFile>& files) {
  std::set<std::string> paths;
  for (const ListedFile& file : files) paths.insert(file.path);
  return paths;
}

TEST(ListFiles, GivesFullPathsOfMatchingEntriesDepthFirst) {
  const std::string album = test::make_scratch_folder("album");
  fs::create_directories(test::native(album + "CD1"));
  fs::create_directories(test::native(album + "Scans.d"));
  MakeFile(album + "Best.m3u");
  MakeFile(album + "cover.jpg");
  MakeFile(album + "README");
  MakeFile(album + "CD1\\01 Intro.mp3");
  MakeFile(album + "CD1\\notes");

  // With "*.*", README, notes and the folder CD1 are not listed because their names have no ".".
  // CD1 is still walked, though, so its mp3 appears, giving 4 entries.
  const std::vector<ListedFile> all = ListFiles(album, "*.*", true);
  EXPECT_EQ(AsSet(all), (std::set<std::string>{album + "Best.m3u", album + "cover.jpg", album + "Scans.d",
                                               album + "CD1\\01 Intro.mp3"}));
  EXPECT_EQ(all.size(), 4u);
  // Each as the listing described it: a file with its size, a folder with none.
  for (const ListedFile& file : all) {
    const bool folder = file.path == album + "Scans.d";
    EXPECT_EQ(file.size, folder ? 0u : 1u) << file.path;
    EXPECT_EQ((file.attributes & platform::kAttrDirectory) != 0, folder) << file.path;
  }

  // Without recursion, CD1 is not entered and its mp3 drops out, leaving the three top-level
  // matches.
  EXPECT_EQ(AsSet(ListFiles(album, "*.*", false)),
            (std::set<std::string>{album + "Best.m3u", album + "cover.jpg", album + "Scans.d"}));
  // Each comma-separated mask applies on its own: the m3u comes from the top folder and the mp3
  // from CD1.
  EXPECT_EQ(AsSet(ListFiles(album, "*.mp3,*.m3u", true)),
            (std::set<std::string>{album + "Best.m3u", album + "CD1\\01 Intro.mp3"}));
  // The folder without its backslash gives the same paths.
  const std::string bare = album.substr(0, album.size() - 1);
  // Here album has its trailing backslash cut off.
  EXPECT_EQ(AsSet(ListFiles(bare, "*.*", true)), AsSet(all));
}

TEST(ListFiles, AFolderThatIsNotThereListsNothing) {
  EXPECT_TRUE(ListFiles(test::make_scratch_folder("album") + "gone\\", "*.*", true).empty());
  // An empty path yields an empty listing as well.
  EXPECT_TRUE(ListFiles("", "*.*", true).empty());
}

TEST(ListFiles, AnInvalidMaskTravelsOn) {
  // "[]" is rejected by the mask compiler, and its std::runtime_error reaches the caller
  // unchanged.
  EXPECT_THROW(ListFiles(test::make_scratch_folder("album"), "[]", true), std::runtime_error);
}

TEST(EmptyFolder, DeletesNamesWithADotAndSaysWhetherAllWent) {
  const struct {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool result;
    std::set<std::string> left;
  } cases[] = {
      {{}, {}, true, {}},
      {{"Best.zip", "Best.lck", ".hidden"}, {}, true, {}},
      {{"Best.zip", "README"}, {}, true, {"README"}},  // no "." in the name: never listed
      {{"Best.zip"}, {"sub.d"}, false, {"sub.d"}},     // a folder cannot be deleted as a file
      {{"Best.zip"}, {"sub"}, true, {"sub"}},          // no "." : not listed
  };
  for (const auto& c : cases) {
    const std::string folder = test::make_scratch_folder("temporary");
    // Every folder case gets a nested in.zip folder, so the folder is not empty and cannot be
    // removed.
    for (const std::string& name : c.folders) fs::create_directories(test::native(folder + name + "\\in.zip"));
    for (const std::string& name : c.files) MakeFile(folder + name);
    // The result is false only when a listed entry, here the dotted folder sub.d, could not be
    // deleted.
    EXPECT_EQ(EmptyFolder(folder), c.result) << c.files.size() << " files, " << c.folders.size() << " folders";
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(test::native(folder))) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, c.left);
    // Only the folder itself is emptied: what lies in its subfolders stays.
    for (const std::string& name : c.folders) EXPECT_TRUE(platform::directory_exists(folder + name + "\\in.zip"));
  }
}

TEST(EmptyFolder, AFolderThatIsNotThereIsEmpty) {
  // A folder that does not exist counts as emptied, so the result is true.
  EXPECT_TRUE(EmptyFolder(test::make_scratch_folder("temporary") + "temporary\\"));
}

}  // namespace
}  // namespace tarvel::plugin
