/*
 * Checks the path helpers against tables of cases. On non-Windows builds, native_path and
 * windows_path translate between backslash paths on drive Z and slash paths from the root; on
 * Windows both leave the text as it is. path_parts splits a path into folder names and resolves
 * "." and ".." in one of two ways, chosen by its flag. The program folder tests check that
 * set_program_folder can override program_folder and that an empty text resets it.
 */
#include "tarvel/platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"

namespace tarvel::platform {
namespace {

// One translation pair, where an empty native text means the Windows path has no native form.
struct PathCase {
  const char* windows;
  const char* native;
};

#ifndef _WIN32
// Only drive Z, in either case, maps to the root, and forward slashes also count as separators.
// Other drives and UNC shares give an empty result.
TEST(NativePath, MapsDriveZToTheRootAndNothingElse) {
  const PathCase cases[] = {
      {"Z:\\home\\ann\\Music\\", "/home/ann/Music/"},
      {"z:\\tmp\\a.txt", "/tmp/a.txt"},
      {"Z:\\", "/"},
      {"Z:", "/"},
      {"Z:/tmp/mixed\\parts", "/tmp/mixed/parts"},
      {"relative\\name.txt", "relative/name.txt"},
      {"C:\\Windows", ""},
      {"c:\\", ""},
      {"\\\\server\\share\\file", ""},
      {"//server/share", ""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(native_path(c.windows), c.native) << c.windows;
}

// The reverse direction writes an upper-case Z, keeps a trailing separator and leaves relative
// paths relative.
TEST(WindowsPath, PutsTheRootOnDriveZ) {
  const PathCase cases[] = {
      {"Z:\\home\\ann", "/home/ann"},
      {"Z:\\home\\ann\\", "/home/ann/"},
      {"Z:\\", "/"},
      {"rel\\a.txt", "rel/a.txt"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(windows_path(c.native), c.windows) << c.native;
}

// Sixty folders push the path past 300 characters, beyond MAX_PATH, to show that neither direction
// cuts it short.
TEST(NativePath, HasNoLengthLimit) {
  std::string windows = "Z:\\tmp";
  std::string native = "/tmp";
  for (int i = 0; i < 60; ++i) {
    windows += "\\folder" + std::to_string(i);
    native += "/folder" + std::to_string(i);
  }
  ASSERT_GT(windows.size(), 300u);
  EXPECT_EQ(native_path(windows), native);
  EXPECT_EQ(windows_path(native), windows);
}
#else
// On Windows both functions give back exactly what they get, whatever the drive or form.
TEST(NativePath, LeavesWindowsPathsAsTheyAre) {
  const char* cases[] = {"C:\\Windows\\", "\\\\server\\share\\a", "Z:\\tmp\\a.txt", "rel\\a"};
  for (const char* c : cases) {
    EXPECT_EQ(native_path(c), c);
    EXPECT_EQ(windows_path(c), c);
  }
}
#endif

// The flag says whether the path is relative. Below a root, a ".." past the top is dropped; in a
// relative path it is kept in front. For "a\\..\\..\\..\\b" the first ".." cancels "a" and the
// next two find nothing left, giving {"b"} or {"..", "..", "b"}. Empty segments from doubled or
// edge backslashes vanish, and "..." is an ordinary name.
TEST(PathParts, DotsResolvedAndALeadingDotDotKeptOnlyWhenRelative) {
  using Parts = std::vector<std::string>;
  const struct {
    const char* path;
    Parts below_a_root;
    Parts relative;
  } cases[] = {
      {"", {}, {}},
      {"\\", {}, {}},
      {"a\\b\\c.mp3", {"a", "b", "c.mp3"}, {"a", "b", "c.mp3"}},
      {"\\a\\\\b\\", {"a", "b"}, {"a", "b"}},
      {"a\\.\\b\\..\\c", {"a", "c"}, {"a", "c"}},
      {"..\\a", {"a"}, {"..", "a"}},
      {"a\\..\\..\\..\\b", {"b"}, {"..", "..", "b"}},
      {"a\\b\\..\\..", {}, {}},
      {"...\\a", {"...", "a"}, {"...", "a"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_parts(c.path, false), c.below_a_root) << c.path;
    EXPECT_EQ(path_parts(c.path, true), c.relative) << c.path;
  }
}

// What counts is the part before the first dot, with its trailing blanks dropped, in any case.
// "NUL .zip" is therefore a device, while " NUL", "NULL" and "x.NUL" are not.
TEST(IsDeviceName, TheNamesWindowsOpensAsDevicesWhateverFollowsTheirDot) {
  const struct {
    const char* name;
    bool device;
  } cases[] = {
      {"NUL", true},       {"nul", true},         {"Con.zip", true},   {"AUX.tar.gz", true}, {"prn.", true},
      {"NUL .zip", true},  {"COM1", true},        {"com9.zip", true},  {"Lpt1", true},       {"LPT9.txt", true},
      {"COM\xB9", true},   {"lpt\xB3.zip", true},  {"COM0", false},     {"COM10", false},     {"LPT", false},
      {"NULL", false},     {"console", false},    {"CON_x.zip", false}, {" NUL", false},     {"x.NUL", false},
      {"", false},         {"Best.zip", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_device_name(c.name), c.device) << c.name;
}

// The folder ends in a backslash, so the executable's name is appended to it directly.
TEST(ProgramFolder, IsTheFolderOfThisTestProgram) {
  std::string folder = program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(directory_exists(folder)) << folder;
#ifdef _WIN32
  EXPECT_TRUE(file_exists(folder + "platform_tests.exe")) << folder;
#else
  EXPECT_TRUE(file_exists(folder + "platform_tests")) << folder;
#endif
}

// Setting the folder adds the missing trailing backslash, and setting the empty text brings back
// the real folder.
TEST(ProgramFolder, CanBeSetForTestsAndReset) {
  std::string real = program_folder();
  set_program_folder("Z:\\somewhere\\else");
  EXPECT_EQ(program_folder(), "Z:\\somewhere\\else\\");
  // The program's own file and name stay what they are.
  EXPECT_EQ(program_file().substr(0, real.size()), real);
  set_program_folder("");
  EXPECT_EQ(program_folder(), real);
}

// process_module_name is the bare file name, without its folder.
TEST(ProgramFile, IsThisTestProgramInItsFolder) {
#ifdef _WIN32
  const std::string name = "platform_tests.exe";
#else
  const std::string name = "platform_tests";
#endif
  EXPECT_EQ(program_file(), program_folder() + name);
  EXPECT_EQ(process_module_name(), name);
}

}  // namespace
}  // namespace tarvel::platform
