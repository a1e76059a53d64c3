/*
 * Tests the file search helpers: wildcard matching, collecting the files a list of masks names,
 * and the size, attribute, folder and short-path queries. Paths are written with backslashes
 * throughout; test::native turns them into the platform's own form where system calls are made
 * directly. Before each test the CollectFilesTest fixture builds four files at its root, d.mp3 in
 * sub and e.mp3 in sub\deeper, and collect wraps KfCollectFilesForMasks so that results compare as
 * vectors.
 */
#include "archiver/files/kf_file_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "archiver/files/kf_paths.h"
#include "archiver/runtime/kf_errors.h"
#include "archiver/runtime/kf_file_attributes.h"
#include "archiver/runtime/kf_streams.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"
#include "test_files.h"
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

using test_files::make_file;

TEST(KfWildcardMatchTest, MatchesLikeTheSearchPatterns) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  };
  // Here *.* also matches README, which has no dot; a lone * needs at least one character, so an
  // empty name fails it; and brackets are plain characters.
  const Case cases[] = {
      {"SONG.MP3", "*.MP3", true},  {"SONG.MP3", "S?NG.*", true}, {"SONG.MP3", "*", true},
      {"SONG.MP3", "*.*", true},    {"SONG.MP3", "*.MP", false},  {"SONG.MP3", "?.MP3", false},
      {"README", "*.*", true},      {"AB", "*A*B", true},         {"A", "**A", true},
      {"A", "*A*?", false},         {"", "", true},               {"", "*", false},
      {"X", "", false},             {"A[1]", "A[1]", true},       {"ABC", "A?C", true},
      {"ABC", "A*C*", true},        {"ABCABD", "*AB?", true},     {"ABCABE", "*ABD", false},
  };
  // The two numbers are where matching starts in the name and in the pattern.
  for (const Case& c : cases) EXPECT_EQ(KfWildcardMatch(c.name, 0, c.pattern, 0), c.match) << c.name << " " << c.pattern;
  // Starting at 1 skips the leading X.
  EXPECT_TRUE(KfWildcardMatch("XSONG.MP3", 1, "*.MP3", 0));
}

// 40 stars over 5000 letters give a match many ways to split the name, and the failing case has to
// try them before it can give up.
TEST(KfWildcardMatchTest, ManyStarsCostLittle) {
  std::string name(5000, 'A');
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*A";
  EXPECT_FALSE(KfWildcardMatch(name, 0, pattern + "*B", 0));
  EXPECT_TRUE(KfWildcardMatch(name + "B", 0, pattern + "*B", 0));
}

class CollectFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    make_file(root_ + "a.mp3");
    make_file(root_ + "b.MP3");
    make_file(root_ + "c.mp3x");
    make_file(root_ + "notes.txt");
    (void)platform::create_directory(root_ + "sub");
    make_file(root_ + "sub\\d.mp3");
    (void)platform::create_directory(root_ + "sub\\deeper");
    make_file(root_ + "sub\\deeper\\e.mp3");
  }

  std::vector<std::string> collect(const std::string& masks, std::uint32_t attributes, bool recurse) {
    std::vector<std::string> list;
    KfCollectFilesForMasks(masks, attributes, list, recurse);
    return list;
  }

  // Order within one folder is not fixed, so lists are sorted before they are compared.
  static std::vector<std::string> sorted(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    return list;
  }

  std::string root_ = test::make_scratch_folder("collect");
};

TEST_F(CollectFilesTest, FindsAFoldersFilesBeforeThoseOfItsSubfolders) {
  std::vector<std::string> list = collect(root_ + "*.mp3", faAnyFile & ~faDirectory, true);
  ASSERT_EQ(list.size(), 4u);
  // Only the two root files may come in either order; sub's file has to come before that of
  // sub\deeper.
  EXPECT_EQ(sorted({list[0], list[1]}), (std::vector<std::string>{root_ + "a.mp3", root_ + "b.MP3"}));
  EXPECT_EQ(list[2], root_ + "sub\\d.mp3");
  EXPECT_EQ(list[3], root_ + "sub\\deeper\\e.mp3");
  // Without recursion only a.mp3 and b.MP3 match: the mask matches b.MP3 in either case, and
  // c.mp3x is left out.
  EXPECT_EQ(collect(root_ + "*.mp3", faAnyFile & ~faDirectory, false).size(), 2u);
}

TEST_F(CollectFilesTest, FoldersAreEntriesOnlyWhenAsked) {
  // faAnyFile without faDirectory lists only files, so *.* gives the four root files.
  EXPECT_EQ(sorted(collect(root_ + "*.*", faAnyFile & ~faDirectory, false)),
            (std::vector<std::string>{root_ + "a.mp3", root_ + "b.MP3", root_ + "c.mp3x", root_ + "notes.txt"}));
  // With faDirectory the folder sub is listed as an entry.
  std::vector<std::string> with_folders = collect(root_ + "*", faAnyFile, false);
  EXPECT_NE(std::find(with_folders.begin(), with_folders.end(), root_ + "sub"), with_folders.end());
}

TEST_F(CollectFilesTest, MaskListsSearchEachPieceOnItsOwn) {
  std::error_code error;
  std::string remembered = platform::current_folder(error);
  // sub becomes the current folder, so the relative piece d.mp3 is found there and kept relative
  // in the result.
  ASSERT_FALSE(platform::set_current_folder(root_ + "sub"));
  // Each piece loses the blanks and control characters at its ends.
  std::vector<std::string> list = collect(root_ + "*.txt \t;\x01 d.mp3\x1F;;", faAnyFile & ~faDirectory, false);
  (void)platform::set_current_folder(remembered);
  // The empty pieces between ;; add nothing.
  EXPECT_EQ(list, (std::vector<std::string>{root_ + "notes.txt", "d.mp3"}));
}

TEST_F(CollectFilesTest, HiddenEntriesPassOnlyWithTheHiddenBit) {
#ifdef _WIN32
  make_file(root_ + "secret.mp3");
  SetFileAttributesA((root_ + "secret.mp3").c_str(), FILE_ATTRIBUTE_HIDDEN);
  (void)platform::create_directory(root_ + "hidden");
  SetFileAttributesA((root_ + "hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  const std::string secret = root_ + "secret.mp3";
  const std::string hidden_folder = root_ + "hidden\\";
#else
  // Outside Windows a leading dot is what makes an entry hidden.
  make_file(root_ + ".secret.mp3");
  (void)platform::create_directory(root_ + ".hidden");
  const std::string secret = root_ + ".secret.mp3";
  const std::string hidden_folder = root_ + ".hidden\\";
#endif
  make_file(hidden_folder + "f.mp3");
  std::vector<std::string> all = collect(root_ + "*.mp3", faAnyFile & ~faDirectory, true);
  EXPECT_NE(std::find(all.begin(), all.end(), secret), all.end());
  // A search for folders passes hidden ones over, so the walk does not enter them.
  EXPECT_EQ(std::find(all.begin(), all.end(), hidden_folder + "f.mp3"), all.end());
  // Without faHidden in the attributes, the hidden file is left out.
  std::vector<std::string> plain = collect(root_ + "*.mp3", faReadOnly | faArchive, false);
  EXPECT_EQ(std::find(plain.begin(), plain.end(), secret), plain.end());
}

TEST_F(CollectFilesTest, LinkedFoldersAreNotEntered) {
  std::error_code error;
  fs::create_directory_symlink(test::native(root_ + "sub"), test::native(root_ + "loop"), error);
  // Making a symbolic link can need rights the system does not give, so the test is skipped then.
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  std::vector<std::string> list = collect(root_ + "*.mp3", faAnyFile & ~faDirectory, true);
  // Still four: nothing under the link to sub is walked.
  EXPECT_EQ(list.size(), 4u);
  for (const std::string& path : list) EXPECT_EQ(path.find("loop"), std::string::npos) << path;
}

#ifndef _WIN32
// A named pipe, a link to /dev/null and a bound Unix socket, all named *.mp3, are passed over even
// with faAnyFile.
TEST_F(CollectFilesTest, PipesDevicesAndSocketsAreNeverFound) {
  ASSERT_EQ(::mkfifo(test::native(root_ + "pipe.mp3").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", test::native(root_ + "null.mp3").c_str()), 0);
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string socket_path = test::native(root_ + "sock.mp3");
  // sun_path must also hold the terminating zero that the empty initializer left in place.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(sorted(collect(root_ + "*.mp3", faAnyFile, false)),
            (std::vector<std::string>{root_ + "a.mp3", root_ + "b.MP3"}));
  ::close(sock);
}
#endif

#ifndef _WIN32
// Only what lies in the folder searched is found: no file link, wherever it leads (into the folder,
// out of it to a users file, nowhere), and no name that a Windows path would read as ".." parts.
TEST_F(CollectFilesTest, FileLinksAndNamesThatLeadOutAreNeverFound) {
  const std::string outside = test::make_scratch_folder("outside");
  make_file(outside + "Tarvel_users.txt", "ann secret (ADMIN)");
  (void)platform::create_directory(outside + "secret");
  make_file(outside + "secret\\Tarvel_users.txt", "bob pw (USER)");
  const std::string native = test::native(root_);
  fs::create_symlink(test::native(outside + "Tarvel_users.txt"), native + "users.mp3");
  // This link points to a file in the same tree, and is still not listed.
  fs::create_symlink("a.mp3", native + "sub/same.mp3");
  fs::create_symlink("gone.mp3", native + "gone.mp3");
  // root_/sub/x/../../../outside-.../secret, as the name would read.
  (void)platform::create_directory(root_ + "sub\\x");
  // Outside Windows backslashes are plain characters in a name, so this makes one folder under sub
  // whose name, read as a Windows path, climbs out of root_.
  const std::string climb =
      "x\\..\\..\\..\\" + fs::path(test::native(outside)).parent_path().filename().string() + "\\secret";
  ASSERT_TRUE(fs::create_directory(native + "sub/" + climb));
  make_file(root_ + "sub\\x\\inside.mp3");
  // Only files that really lie in the tree are found: no link, and nothing reached by the climbing
  // name, while inside.mp3 next to it is found.
  EXPECT_EQ(sorted(collect(root_ + "*.*", faAnyFile & ~faDirectory, true)),
            (std::vector<std::string>{root_ + "a.mp3", root_ + "b.MP3", root_ + "c.mp3x", root_ + "notes.txt",
                                      root_ + "sub\\d.mp3", root_ + "sub\\deeper\\e.mp3",
                                      root_ + "sub\\x\\inside.mp3"}));
}
#endif

// Far beyond the 260 characters of the system's plain path calls on Windows.
TEST_F(CollectFilesTest, FilesDeepInAFolderTreeAreFoundAndOpened) {
  std::string folder = root_;
  for (int level = 0; level < 6; ++level) {
    // Each level adds 44 characters, so six levels add 264 to the root's length.
    folder += "a_folder_with_a_rather_long_name_at_level_" + std::to_string(level) + "\\";
    ASSERT_FALSE(platform::create_directory(folder)) << folder.size();
  }
  ASSERT_GT(folder.size(), 280u);
  {
    TFileStream made(folder + "deep.mp3", fmCreate);
    made.WriteBuffer("deep", 4);
  }
  std::vector<std::string> list = collect(root_ + "*.mp3", faAnyFile & ~faDirectory, true);
  // The fixture's four files plus deep.mp3.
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
  EXPECT_EQ(KfSizeOfFile(root_ + "five.bin"), 5);
  // A wildcard in the name still finds the size of the matching file.
  EXPECT_EQ(KfSizeOfFile(root_ + "fiv?.bin"), 5);
  EXPECT_EQ(KfSizeOfFile(root_ + "none.bin"), -1);
  EXPECT_TRUE(KfFolderExists(root_ + "sub"));
  EXPECT_TRUE(KfFolderExists(root_ + "sub\\"));
  // KfFolderExists does not accept wildcards, and a plain file does not count as a folder.
  EXPECT_FALSE(KfFolderExists(root_ + "su?"));
  EXPECT_FALSE(KfFolderExists(root_ + "five.bin"));
  // A missing entry gives -1.
  EXPECT_EQ(KfReadFileAttr(root_ + "none.bin"), -1);
  EXPECT_EQ(KfWriteFileAttr(root_ + "five.bin", faReadOnly), 0u);
  EXPECT_NE(KfReadFileAttr(root_ + "five.bin") & faReadOnly, 0);
  // Writing faArchive alone replaces the attributes, so the read-only bit is cleared.
  EXPECT_EQ(KfWriteFileAttr(root_ + "five.bin", faArchive), 0u);
  EXPECT_EQ(KfReadFileAttr(root_ + "five.bin") & faReadOnly, 0);
  EXPECT_NE(KfReadFileAttr(root_ + "sub") & faDirectory, 0);
#ifdef _WIN32
  EXPECT_EQ(KfWriteFileAttr(root_ + "five.bin", faHidden | faSysFile), 0u);
  EXPECT_EQ(KfReadFileAttr(root_ + "five.bin") & (faHidden | faSysFile), faHidden | faSysFile);
#endif
}

TEST_F(CollectFilesTest, ShortPathsWalkEveryPart) {
  std::string short_path = KfShortPathOf(root_ + "sub\\d.mp3");
#ifdef _WIN32
  // Every part in its 8.3 form; names that are 8.3 already keep their own.
  std::string drive, folder, name;
  KfSplitPath(short_path, drive, folder, name);
  EXPECT_EQ(name, "d.mp3");
  // An 8.3 part is at most 12 characters, dot included.
  for (const std::string& part : KfSplitFolders(folder)) EXPECT_LE(part.size(), 12u) << short_path;
  EXPECT_EQ(KfSplitFolders(folder).back(), "sub");
#else
  // POSIX keeps no short names: each part is its long name.
  EXPECT_EQ(short_path, root_ + "sub\\d.mp3");
#endif
  // A missing folder on the way throws EKfException with "Path not found" and code 0, while a
  // missing file, or a folder given as the last part, throws EKfFileNotFound.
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

}  // namespace
}  // namespace tarvel::archiver
