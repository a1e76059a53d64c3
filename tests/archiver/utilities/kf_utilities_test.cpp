/*
 * Exercises the archiver's path, wildcard, percentage, time and attribute helpers with fixed
 * cases, then the file-system helpers against real folders. Paths are written with backslashes on
 * every platform, and test::native is applied wherever the standard library or the system is
 * called directly. CollectFilesTest builds a fresh scratch tree in SetUp: two matching .mp3 files
 * at the top and one in each of two nested subfolders, which the search tests count on. DriveTest
 * registers lettered drives backed by a scratch folder, each with a type and a capacity, and
 * removes letters R, Q and F again when it is destroyed.
 */
#include "archiver/utilities/kf_utilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "archiver/archive/kf_errors.h"
#include "archiver/runtime/kf_streams.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/volumes.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace tarvel::archiver {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is written and closed by the end of the statement.
void make_file(const std::string& path, const std::string& contents = "data") {
  std::ofstream(test::native(path), std::ios::binary) << contents;
}

TEST(KfWildcardMatchTest, MatchesLikeTheSearchPatterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // As with system search patterns, "*.*" also matches a name with no dot (README). "?" takes
  // exactly one character, and the whole name must be used up, so "*.MP" fails on "SONG.MP3".
  // Brackets are plain characters, and an empty name matches only an empty pattern.
  const Case cases[] = {
      {"SONG.MP3", "*.MP3", true},  {"SONG.MP3", "S?NG.*", true}, {"SONG.MP3", "*", true},
      {"SONG.MP3", "*.*", true},    {"SONG.MP3", "*.MP", false},  {"SONG.MP3", "?.MP3", false},
      {"README", "*.*", true},      {"AB", "*A*B", true},         {"A", "**A", true},
      {"A", "*A*?", false},         {"", "", true},               {"", "*", false},
      {"X", "", false},             {"A[1]", "A[1]", true},       {"ABC", "A?C", true},
      {"ABC", "A*C*", true},        {"ABCABD", "*AB?", true},     {"ABCABE", "*ABD", false},
  };
  for (const Case& c : cases) EXPECT_EQ(KfWildcardMatch(c.name, 0, c.pattern, 0), c.match) << c.name << " " << c.pattern;
  // The second argument is where matching starts in the name, so the leading X is skipped and
  // "SONG.MP3" is what gets matched.
  EXPECT_TRUE(KfWildcardMatch("XSONG.MP3", 1, "*.MP3", 0));
}

TEST(KfWildcardMatchTest, ManyStarsCostLittle) {
  std::string name(5000, 'A');
  std::string pattern;
  // Forty "*A" pieces against 5000 A's give a backtracking matcher a vast number of ways to place
  // the stars; the test expects both the failing case and the matching case to finish.
  for (int i = 0; i < 40; ++i) pattern += "*A";
  EXPECT_FALSE(KfWildcardMatch(name, 0, pattern + "*B", 0));
  EXPECT_TRUE(KfWildcardMatch(name + "B", 0, pattern + "*B", 0));
}

TEST(KfPathTest, ClassifiesPaths) {
  struct Case {
    const char* path;
    int kind;
  };
  // By these cases, 2 stands for a drive letter or a \\server\share start, even the drive-relative
  // "c:x". 1 stands for any other path with a separator of either kind, and 0 for a bare name.
  const Case cases[] = {{"C:\\a\\b.txt", 2}, {"\\\\srv\\share\\x", 2}, {"c:x", 2},    {"a\\b", 1},
                        {"a/b", 1},          {"\\Music\\x", 1},        {"b.txt", 0}, {"a\\\\b", 1}};
  for (const Case& c : cases) EXPECT_EQ(KfClassifyPath(c.path), c.kind) << c.path;
}

TEST(KfPathTest, BackslashHelpers) {
  // A trailing backslash is added only once, and a bare drive such as "C:" and the empty string
  // are left as they are.
  EXPECT_EQ(KfWithBackslash("C:\\a"), "C:\\a\\");
  EXPECT_EQ(KfWithBackslash("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(KfWithBackslash("C:"), "C:");
  EXPECT_EQ(KfWithBackslash(""), "");
  // The backslashes in "C:\a\b" sit at 2 and 4, so the second is at 4. "C:\a" has only one, and
  // the answer is then its length, 4.
  EXPECT_EQ(KfNthBackslashPos("C:\\a\\b", 2), 4u);
  EXPECT_EQ(KfNthBackslashPos("C:\\a", 2), 4u);
  EXPECT_EQ(KfNthBackslashPos("C:\\a", 1), 2u);
  // KfToBackslashes and KfToForwardSlashes work in place, turning every separator of the other
  // kind.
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
  // The drive part is "C:" or the whole \\server\share. The folder part has no leading separator
  // but a trailing backslash, with forward slashes turned into backslashes. KfRemoveDrive leaves
  // folder plus name.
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
  // A leading separator gives an empty first part, a trailing one adds none, and an empty string
  // gives no parts.
  EXPECT_EQ(KfSplitFolders("a\\b\\"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(KfSplitFolders("\\a"), (std::vector<std::string>{"", "a"}));
  EXPECT_TRUE(KfSplitFolders("").empty());
  // Only the leading ".." parts go; the one after x stays.
  std::string path = "..\\..\\x\\..\\y";
  KfStripDotDots(path);
  EXPECT_EQ(path, "x\\..\\y");
}

TEST(KfPathTest, TidiesDotsAndSeparators) {
  struct Case {
    const char* path;
    const char* tidy;
  };
  // "." parts and doubled separators go, and ".." removes the part before it. A ".." at a drive or
  // share root is dropped, but one that climbs above a relative start is kept, as in "a\..\..\x\"
  // giving "..\x\". A lone ".\" tidies to the empty string.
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
  // The extension keeps its first letter and the rest becomes the number mod 100 in two digits, so
  // "zip" with 107 gives "z07" and with 100 gives "z00". With no extension, even when the folder
  // holds a dot, ".NN" is appended; a trailing dot just takes the digits.
  const Case cases[] = {{"disk.zip", 7, "disk.z07"},     {"disk.zip", 107, "disk.z07"}, {"disk.zip", 1, "disk.z01"},
                        {"disk", 5, "disk.05"},          {"disk.zip", 100, "disk.z00"}, {"C:\\a.b\\disk.", 3, "C:\\a.b\\disk.03"},
                        {"C:\\a.b\\disk", 2, "C:\\a.b\\disk.02"}};
  for (const Case& c : cases) {
    std::string name = c.name;
    KfSpanFileName(name, static_cast<std::uint16_t>(c.number));
    EXPECT_EQ(name, c.result) << c.name << " " << c.number;
  }
}

TEST(KfUtilitiesTest, Percentages) {
  // A zero total gives 0, a part above its total is held at 100, and 1 of 3 rounds down to 33. The
  // 6'000'000'000 case lies beyond 32 bits.
  EXPECT_EQ(KfPercentOf(50, 0), 0);
  EXPECT_EQ(KfPercentOf(10, 10), 100);
  EXPECT_EQ(KfPercentOf(1, 3), 33);
  EXPECT_EQ(KfPercentOf(20'000'000, 40'000'000), 50);
  EXPECT_EQ(KfPercentOf(3'000'000'000LL, 6'000'000'000LL), 50);
  EXPECT_EQ(KfPercentOf(20, 10), 100);
}

// Entries 1 and 255 of the reflected table, and the "123456789" check value reached byte by byte.
TEST(KfUtilitiesTest, CrcTableIsTheStandardOne) {
  EXPECT_EQ(KfCrc32Table[1], 0x77073096u);
  EXPECT_EQ(KfCrc32Table[255], 0x2D02EF8Du);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : std::string("123456789")) crc = KfCrc32Byte(static_cast<std::uint8_t>(c), crc);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(KfUtilitiesTest, TarAndGzipConversions) {
  // 292 and 484 are octal 0444 and 0744: read-only gives everyone read rights, while the archive
  // bit alone gives the owner read, write and execute.
  EXPECT_EQ(KfAttrToUnixMode(faReadOnly), 292u);
  EXPECT_EQ(KfAttrToUnixMode(faArchive), 484u);
  // The file-type bits decide first: a directory gives faDirectory and a symbolic link gives
  // faSysFile. A regular file with no write bit, 0100444, gives faReadOnly, and 0100644 gives no
  // attributes.
  EXPECT_EQ(KfUnixModeToAttr(040755), faDirectory);
  EXPECT_EQ(KfUnixModeToAttr(0100444), faReadOnly);
  EXPECT_EQ(KfUnixModeToAttr(0120777), faSysFile);
  EXPECT_EQ(KfUnixModeToAttr(0100644), 0u);
  // Unix time 0 is day 25569, and each 86400 seconds is one day, so 129600 seconds are 1.5 days
  // and give 25570.5. The 1'000'000'007 round trip must come back exact.
  EXPECT_DOUBLE_EQ(KfUnixToDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(KfUnixToDateTime(86400 + 43200), 25570.5);
  EXPECT_EQ(KfDateTimeToUnix(25570.5), 86400 + 43200);
  EXPECT_EQ(KfDateTimeToUnix(KfUnixToDateTime(1'000'000'007)), 1'000'000'007);
  EXPECT_EQ(KfDateTimeToUnix(100.25), 6 * 3600);
}

// Each Hold(true) raises the count and each Hold(false) lowers it, but the third release finds the
// count at 0 and leaves it there.
TEST(KfPadLockTest, HoldsNestAndReleaseOneByOne) {
  TKfPadLock lock;
  lock.Hold(true);
  lock.Hold(true);
  EXPECT_EQ(lock.Count(), 2);
  lock.Hold(false);
  lock.Hold(false);
  lock.Hold(false);
  EXPECT_EQ(lock.Count(), 0);
}

// Each test gets its own scratch folder, whose name root_ ends in a separator, and SetUp fills it
// before the test body runs.
class CollectFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    make_file(root_ + "a.mp3");
    // The capital extension must still match "*.mp3", while c.mp3x must not.
    make_file(root_ + "b.MP3");
    make_file(root_ + "c.mp3x");
    make_file(root_ + "notes.txt");
    platform::create_directory(root_ + "sub");
    make_file(root_ + "sub\\d.mp3");
    platform::create_directory(root_ + "sub\\deeper");
    make_file(root_ + "sub\\deeper\\e.mp3");
  }

  std::vector<std::string> collect(const std::string& masks, std::uint32_t attributes, bool recurse) {
    std::vector<std::string> list;
    KfCollectFilesForMasks(masks, attributes, list, recurse);
    return list;
  }

  // Lists from one folder come in no fixed order, so they are compared sorted.
  static std::vector<std::string> sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
  }

  std::string root_ = test::make_scratch_folder("collect");
};

TEST_F(CollectFilesTest, FindsAFoldersFilesBeforeThoseOfItsSubfolders) {
  // faAnyFile without faDirectory asks for files only. A folder's own matches come before its
  // subfolders' matches, so only the first two entries may come in either order.
  std::vector<std::string> list = collect(root_ + "*.mp3", faAnyFile & ~faDirectory, true);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(sorted({list[0], list[1]}), (std::vector<std::string>{root_ + "a.mp3", root_ + "b.MP3"}));
  EXPECT_EQ(list[2], root_ + "sub\\d.mp3");
  EXPECT_EQ(list[3], root_ + "sub\\deeper\\e.mp3");
  // Without recursion only the two top-level matches are found.
  EXPECT_EQ(collect(root_ + "*.mp3", faAnyFile & ~faDirectory, false).size(), 2u);
}

TEST_F(CollectFilesTest, FoldersAreEntriesOnlyWhenAsked) {
  EXPECT_EQ(sorted(collect(root_ + "*.*", faAnyFile & ~faDirectory, false)),
            (std::vector<std::string>{root_ + "a.mp3", root_ + "b.MP3", root_ + "c.mp3x", root_ + "notes.txt"}));
  // With faDirectory included, the subfolder itself is listed as an entry.
  std::vector<std::string> with_folders = collect(root_ + "*", faAnyFile, false);
  EXPECT_NE(std::find(with_folders.begin(), with_folders.end(), root_ + "sub"), with_folders.end());
}

TEST_F(CollectFilesTest, MaskListsSearchEachPieceOnItsOwn) {
  std::string remembered = platform::current_folder();
  // The current folder moves to sub so that the relative piece d.mp3 finds something; it is moved
  // back straight after the search.
  ASSERT_EQ(platform::set_current_folder(root_ + "sub"), 0u);
  // Pieces are split at ';', trimmed of spaces and searched one by one, and empty pieces are
  // skipped. A relative piece stays relative in the result.
  std::vector<std::string> list = collect(root_ + "*.txt ; d.mp3;;", faAnyFile & ~faDirectory, false);
  platform::set_current_folder(remembered);
  EXPECT_EQ(list, (std::vector<std::string>{root_ + "notes.txt", "d.mp3"}));
}

TEST_F(CollectFilesTest, HiddenEntriesPassOnlyWithTheHiddenBit) {
#ifdef _WIN32
  make_file(root_ + "secret.mp3");
  // On Windows, hiding is an attribute; the POSIX branch uses a leading dot instead.
  SetFileAttributesA((root_ + "secret.mp3").c_str(), FILE_ATTRIBUTE_HIDDEN);
  platform::create_directory(root_ + "hidden");
  SetFileAttributesA((root_ + "hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  const std::string secret = root_ + "secret.mp3";
  const std::string hidden_folder = root_ + "hidden\\";
#else
  make_file(root_ + ".secret.mp3");
  platform::create_directory(root_ + ".hidden");
  const std::string secret = root_ + ".secret.mp3";
  const std::string hidden_folder = root_ + ".hidden\\";
#endif
  make_file(hidden_folder + "f.mp3");
  // faAnyFile includes the hidden bit, so the hidden file is found.
  std::vector<std::string> all = collect(root_ + "*.mp3", faAnyFile & ~faDirectory, true);
  EXPECT_NE(std::find(all.begin(), all.end(), secret), all.end());
  // A search for folders passes hidden ones over, so the walk does not enter them.
  EXPECT_EQ(std::find(all.begin(), all.end(), hidden_folder + "f.mp3"), all.end());
  // A mask of only the read-only and archive bits leaves hidden entries out.
  std::vector<std::string> plain = collect(root_ + "*.mp3", faReadOnly | faArchive, false);
  EXPECT_EQ(std::find(plain.begin(), plain.end(), secret), plain.end());
}

TEST_F(CollectFilesTest, LinkedFoldersAreNotEntered) {
  std::error_code error;
  // The link points back at sub. The error_code overload reports failure where links cannot be
  // made, and the test is then skipped.
  fs::create_directory_symlink(test::native(root_ + "sub"), test::native(root_ + "loop"), error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  std::vector<std::string> list = collect(root_ + "*.mp3", faAnyFile & ~faDirectory, true);
  // Still the four files of the plain tree: nothing is reached through loop.
  EXPECT_EQ(list.size(), 4u);
  for (const std::string& path : list) EXPECT_EQ(path.find("loop"), std::string::npos) << path;
}

#ifndef _WIN32
TEST_F(CollectFilesTest, PipesDevicesAndSocketsAreNeverFound) {
  // Every special entry carries the .mp3 extension, so only its type can keep it out of the list.
  ASSERT_EQ(::mkfifo(test::native(root_ + "pipe.mp3").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", test::native(root_ + "null.mp3").c_str()), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  // Zero-filling the address keeps a terminator after the copied path, and the size check before
  // the copy leaves room for it inside sun_path.
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string socket_path = test::native(root_ + "sock.mp3");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Even with faAnyFile, only the two regular files are found; the link leads to a device.
  EXPECT_EQ(sorted(collect(root_ + "*.mp3", faAnyFile, false)),
            (std::vector<std::string>{root_ + "a.mp3", root_ + "b.MP3"}));
  ::close(sock);
}
#endif

// Far beyond the 260 characters of the system's plain path calls on Windows.
TEST_F(CollectFilesTest, FilesDeepInAFolderTreeAreFoundAndOpened) {
  std::string folder = root_;
  for (int level = 0; level < 6; ++level) {
    // Each level adds 44 characters, 264 in all, on top of root_.
    folder += "a_folder_with_a_rather_long_name_at_level_" + std::to_string(level) + "\\";
    ASSERT_TRUE(platform::create_directory(folder)) << folder.size();
  }
  ASSERT_GT(folder.size(), 280u);
  {
    TFileStream made(folder + "deep.mp3", fmCreate);
    made.WriteBuffer("deep", 4);
  }
  std::vector<std::string> list = collect(root_ + "*.mp3", faAnyFile & ~faDirectory, true);
  // The four files of SetUp plus deep.mp3.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_NE(std::find(list.begin(), list.end(), folder + "deep.mp3"), list.end());
  EXPECT_EQ(KfSizeOfFile(folder + "deep.mp3"), 4);
  TFileStream read(folder + "deep.mp3", fmOpenRead | fmShareDenyWrite);
  char bytes[4] = {};
  read.ReadBuffer(bytes, 4);
  EXPECT_EQ(std::string(bytes, 4), "deep");
}

TEST_F(CollectFilesTest, SizesAttributesAndFolders) {
  make_file(root_ + "five.bin", "12345");
  // A wildcard name is looked up as a search, so fiv?.bin gives the size of five.bin. A missing
  // file gives -1.
  EXPECT_EQ(KfSizeOfFile(root_ + "five.bin"), 5);
  EXPECT_EQ(KfSizeOfFile(root_ + "fiv?.bin"), 5);
  EXPECT_EQ(KfSizeOfFile(root_ + "none.bin"), -1);
  // A trailing backslash is accepted; a wildcard or a plain file does not count as a folder.
  EXPECT_TRUE(KfFolderExists(root_ + "sub"));
  EXPECT_TRUE(KfFolderExists(root_ + "sub\\"));
  EXPECT_FALSE(KfFolderExists(root_ + "su?"));
  EXPECT_FALSE(KfFolderExists(root_ + "five.bin"));
  EXPECT_EQ(KfReadFileAttr(root_ + "none.bin"), -1);
  // KfWriteFileAttr returns 0 on success, and writing faArchive alone clears read-only again.
  EXPECT_EQ(KfWriteFileAttr(root_ + "five.bin", faReadOnly), 0u);
  EXPECT_NE(KfReadFileAttr(root_ + "five.bin") & faReadOnly, 0);
  EXPECT_EQ(KfWriteFileAttr(root_ + "five.bin", faArchive), 0u);
  EXPECT_EQ(KfReadFileAttr(root_ + "five.bin") & faReadOnly, 0);
  EXPECT_NE(KfReadFileAttr(root_ + "sub") & faDirectory, 0);
#ifdef _WIN32
  EXPECT_EQ(KfWriteFileAttr(root_ + "five.bin", faHidden | faSysFile), 0u);
  EXPECT_EQ(KfReadFileAttr(root_ + "five.bin") & (faHidden | faSysFile), faHidden | faSysFile);
#endif
}

TEST_F(CollectFilesTest, MakesEveryFolderOfAPath) {
  // Every missing folder along the path is made. The second call, with a trailing backslash, finds
  // them all present and must not throw.
  KfMakeFolderPath(root_ + "x\\y\\z");
  EXPECT_TRUE(KfFolderExists(root_ + "x\\y\\z"));
  KfMakeFolderPath(root_ + "x\\y\\z\\");
  // A path that runs through an existing file cannot be made and throws EInOutError.
  EXPECT_THROW(KfMakeFolderPath(root_ + "notes.txt\\inner"), EInOutError);
}

TEST_F(CollectFilesTest, ShortPathsWalkEveryPart) {
  std::string short_path = KfShortPathOf(root_ + "sub\\d.mp3");
#ifdef _WIN32
  // Every part in its 8.3 form; names that are 8.3 already keep their own.
  std::string drive, folder, name;
  KfSplitPath(short_path, drive, folder, name);
  EXPECT_EQ(name, "d.mp3");
  // An 8.3 part is at most 12 characters: eight, a dot and three.
  for (const std::string& part : KfSplitFolders(folder)) EXPECT_LE(part.size(), 12u) << short_path;
  EXPECT_EQ(KfSplitFolders(folder).back(), "sub");
#else
  // POSIX keeps no short names: each part is its long name.
  EXPECT_EQ(short_path, root_ + "sub\\d.mp3");
#endif
  // A missing folder in the middle throws an EKfException with the message "Path not found" and
  // code 0. A missing last part, or a last part that is a folder, throws EKfFileNotFound.
  try {
    KfShortPathOf(root_ + "nowhere\\d.mp3");
    ADD_FAILURE() << "a missing folder was walked";
  } catch (const EKfException& e) {
    EXPECT_EQ(e.Message, "Path not found");
    EXPECT_EQ(e.ErrorCode, 0);
  }
  EXPECT_THROW(KfShortPathOf(root_ + "sub\\none.mp3"), EKfFileNotFound);
  EXPECT_THROW(KfShortPathOf(root_ + "sub\\deeper"), EKfFileNotFound);
}

TEST_F(CollectFilesTest, TemporaryNamesGoToTheFolderOrTheSystemsOne) {
  // KfReserveTempFile creates the file, with the VMS prefix in the given folder, so a second call
  // cannot hand out the same name.
  std::string reserved = KfReserveTempFile(root_);
  ASSERT_FALSE(reserved.empty());
  EXPECT_EQ(reserved.rfind(root_ + "VMS", 0), 0u) << reserved;
  EXPECT_TRUE(platform::file_exists(reserved));
  std::string again = KfReserveTempFile(root_);
  EXPECT_NE(again, reserved);
  // KfTempFileNameFor only forms the name; for a folder that does not exist it picks a name
  // outside that folder.
  std::string formed = KfTempFileNameFor(root_ + "sub", false);
  EXPECT_EQ(formed.rfind(root_ + "sub\\VMS", 0), 0u) << formed;
  EXPECT_FALSE(platform::file_exists(formed));
  std::string elsewhere = KfTempFileNameFor(root_ + "missing", false);
  EXPECT_EQ(elsewhere.find("missing"), std::string::npos) << elsewhere;
}

class DriveTest : public testing::Test {
 protected:
  ~DriveTest() override {
    // Removes the letters used below so that no later test sees them.
    for (char letter : {'R', 'Q', 'F'}) platform::remove_stand_in_drive(letter);
  }
  // Registers the letter as a drive of the given type and capacity, backed by the scratch folder
  // disk_.
  void Drive(char letter, platform::DriveType type, std::int64_t capacity) {
    platform::set_stand_in_drive({letter, disk_, type, capacity});
  }
  std::string disk_ = test::make_scratch_folder("disk");
};

TEST_F(DriveTest, FreeSpaceByDriveType) {
  // A path with no drive letter gives -1.
  EXPECT_EQ(KfDriveFreeSpace("a\\b.zip"), -1);
  // A fixed drive reports kKfMaxInt whatever its 5 GiB capacity, and a RAM disk reports -1.
  Drive('F', platform::DriveType::fixed, 5LL << 30);
  EXPECT_EQ(KfDriveFreeSpace("F:\\x.zip"), kKfMaxInt);
  Drive('Q', platform::DriveType::ramdisk, 1000);
  EXPECT_EQ(KfDriveFreeSpace("Q:\\x.zip"), -1);
  Drive('R', platform::DriveType::removable, 1000);
  // On a removable drive the bytes in the backing folder count as used: a capacity of 1000 less
  // 300 gives 700.
  make_file(disk_ + "used.bin", std::string(300, 'u'));
  EXPECT_EQ(KfDriveFreeSpace("R:\\x.zip"), 700);
  EXPECT_TRUE(KfIsOnRemovableDrive("R:\\x.zip"));
  EXPECT_FALSE(KfIsOnRemovableDrive("F:\\x.zip"));
  EXPECT_EQ(KfDriveLetterOf("R:\\x.zip"), 'R');
  // The letter comes back as written, not upper-cased.
  EXPECT_EQ(KfDriveLetterOf("r:\\x.zip"), 'r');
}

TEST_F(DriveTest, TheOwnDisksFreeSpaceIsKnown) {
  std::string folder = test::make_scratch_folder("free");
  // The disk under the scratch folder has some free space, which is capped at kKfMaxInt.
  std::int64_t free = KfDriveFreeSpace(folder + "x.zip");
  EXPECT_GT(free, 0);
  EXPECT_LE(free, kKfMaxInt);
  EXPECT_FALSE(KfIsOnRemovableDrive(folder + "x.zip"));
}

TEST_F(DriveTest, SpanDisksAreLabelledWithTheirNumber) {
  Drive('R', platform::DriveType::removable, 1000);
  // A span disk is labelled "PKBACK# " followed by its number in three digits.
  EXPECT_EQ(KfLabelSpanDisk('R', 1), 0u);
  EXPECT_EQ(platform::volume_label("R:\\"), "PKBACK# 001");
  // Labels are cut to 11 characters, so "A-LABEL-TOO-LONG" becomes "A-LABEL-TOO". The label reads
  // the same with or without the root backslash.
  EXPECT_EQ(KfLabelVolume("A-LABEL-TOO-LONG", 'R'), 0u);
  EXPECT_EQ(platform::volume_label("R:"), "A-LABEL-TOO");
}

}  // namespace
}  // namespace tarvel::archiver
