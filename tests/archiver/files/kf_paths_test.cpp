/*
 * Pins the path string helpers through tables of inputs and expected results. They cover
 * classifying a path, finding backslashes, and splitting off a drive or share. They also cover
 * splitting and tidying folders and naming the files of a spanned set. Each row reports its input
 * on failure, so a broken case can be told apart from the rest.
 */
#include "archiver/files/kf_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvel::archiver {
namespace {

TEST(KfPathTest, ClassifiesPaths) {
  struct Case {
    const char* path;
    int kind;
  };
  // Kind 2 covers drive paths, shares and a drive-relative "c:x". Kind 1 is any relative path that
  // holds a separator, whether forward, doubled or leading. Kind 0 is a bare name.
  const Case cases[] = {{"C:\\a\\b.txt", 2}, {"\\\\srv\\share\\x", 2}, {"c:x", 2},    {"a\\b", 1},
                        {"a/b", 1},          {"\\Music\\x", 1},        {"b.txt", 0}, {"a\\\\b", 1}};
  for (const Case& c : cases) EXPECT_EQ(KfClassifyPath(c.path), c.kind) << c.path;
}

TEST(KfPathTest, BackslashHelpers) {
  // The count is one-based, so in "C:\a\b" the second backslash is at index 4. With fewer
  // backslashes than asked for, the result is the length, so "C:\a" gives 4.
  EXPECT_EQ(KfNthBackslashPos("C:\\a\\b", 2), 4u);
  EXPECT_EQ(KfNthBackslashPos("C:\\a", 2), 4u);
  EXPECT_EQ(KfNthBackslashPos("C:\\a", 1), 2u);
  std::string path = "a/b\\c";
  KfToBackslashes(path);
  EXPECT_EQ(path, "a\\b\\c");
  KfToForwardSlashes(path);
  EXPECT_EQ(path, "a/b/c");
}

TEST(KfPathTest, SplitsAndStripsDrivesAndShares) {
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* name;
    const char* without_drive;
  };
  // Folders come back with no leading separator but with a trailing one, and forward slashes
  // become backslashes. KfRemoveDrive strips the drive or share together with the backslash after
  // it.
  const Case cases[] = {
      {"C:\\Music\\Album\\01.mp3", "C:", "Music\\Album\\", "01.mp3", "Music\\Album\\01.mp3"},
      {"\\\\srv\\share\\a\\b.txt", "\\\\srv\\share", "a\\", "b.txt", "a\\b.txt"},
      {"D:/Data/x.txt", "D:", "Data\\", "x.txt", "Data\\x.txt"},
      {"Music\\x.mp3", "", "Music\\", "x.mp3", "Music\\x.mp3"},
      {"x.mp3", "", "", "x.mp3", "x.mp3"},
      // A doubled backslash inside a path is one separator, not a share.
      {"C:\\a\\\\b\\c.txt", "C:", "a\\b\\", "c.txt", "a\\b\\c.txt"},
      {"C:\\a\\\\c.txt", "C:", "a\\", "c.txt", "a\\c.txt"},
      {"Music\\\\x.mp3", "", "Music\\", "x.mp3", "Music\\x.mp3"},
  };
  for (const Case& c : cases) {
    std::string drive, folder, name;
    KfSplitPath(c.path, drive, folder, name);
    EXPECT_EQ(drive, c.drive) << c.path;
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    std::string path = c.path;
    KfRemoveDrive(path);
    EXPECT_EQ(path, c.without_drive) << c.path;
  }
}

TEST(KfPathTest, SplitsFoldersAndStripsLeadingDots) {
  EXPECT_EQ(KfSplitFolders("a\\b\\"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(KfSplitFolders("\\a"), (std::vector<std::string>{"", "a"}));
  EXPECT_TRUE(KfSplitFolders("").empty());
  // Only the leading ".." steps are dropped; one in the middle stays as it is.
  std::string path = "..\\..\\x\\..\\y";
  KfStripDotDots(path);
  EXPECT_EQ(path, "x\\..\\y");
}

TEST(KfPathTest, TidiesDotsAndSeparators) {
  struct Case {
    const char* path;
    const char* tidy;
  };
  // A ".." above a drive or share root is dropped, but above a relative start it is kept, so
  // "a\..\..\x\" becomes "..\x\". A trailing ".." still leaves its parent's trailing backslash.
  const Case cases[] = {
      {"C:\\a\\.\\b\\..\\c\\", "C:\\a\\c\\"}, {"C:\\..\\a", "C:\\a"},          {"a\\.\\b", "a\\b"},
      {"a\\..\\..\\x\\", "..\\x\\"},          {"\\\\srv\\s\\a\\..\\b", "\\\\srv\\s\\b"},
      {"C:\\a\\\\b\\", "C:\\a\\b\\"},          {".\\", ""},                     {"C:\\a\\b\\..", "C:\\a\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(KfTidyPath(c.path), c.tidy) << c.path;
}

TEST(KfPathTest, SpanFileNames) {
  struct Case {
    const char* name;
    int number;
    const char* result;
  };
  // The extension becomes its first letter plus the number modulo 100 in two digits, so 7 and 107
  // both give "z07". With no extension, the two digits follow a dot on their own. A dot in a
  // folder name is not taken for an extension.
  const Case cases[] = {{"disk.zip", 7, "disk.z07"},     {"disk.zip", 107, "disk.z07"}, {"disk.zip", 1, "disk.z01"},
                        {"disk", 5, "disk.05"},          {"disk.zip", 100, "disk.z00"}, {"C:\\a.b\\disk.", 3, "C:\\a.b\\disk.03"},
                        {"C:\\a.b\\disk", 2, "C:\\a.b\\disk.02"}};
  for (const Case& c : cases) {
    std::string name = c.name;
    KfSpanFileName(name, static_cast<std::uint16_t>(c.number));
    EXPECT_EQ(name, c.result) << c.name << " " << c.number;
  }
}

}  // namespace
}  // namespace tarvel::archiver
