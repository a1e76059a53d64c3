/*
 * Tests the file layer's free functions (`create_directory`, `write_file_replacing`, `read_file`,
 * `delete_file`, `remove_directory`, `list_folder`, `file_failure`) in a fresh scratch folder per
 * test. Paths are written with backslash separators on both systems, and `test::native` gives the
 * system's own form where a test reaches past the layer. The tests check that each failure gives
 * the same `SystemError` code on both backends and that listings come back in NTFS order.
 * POSIX-only tests check how attributes and times are mapped, which names are left out, and that
 * drive-letter paths fail; the Windows test checks the real attributes and times.
 */
#include "tarvel/platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarvel::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::Test {
 protected:
  // Each test gets its own empty folder. Names are added straight onto this string, so it ends in
  // a separator; ListFolderLeavesOut... drops that last character to test the other form.
  std::string folder_ = test::make_scratch_folder("files");

  // Lists a folder's names, sorted, so a test compares sets and not the layer's order. A listing
  // error is reported here as a failure of the calling test.
  std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> result;
    std::error_code error;
    for (const FileEntry& entry : list_folder(folder, error)) result.push_back(entry.name);
    EXPECT_FALSE(error) << folder << ": " << error.message();
    std::sort(result.begin(), result.end());
    return result;
  }

  // Returns a pointer into `entries`, valid only while that vector lives and is not changed;
  // `nullptr` when no entry has that exact name.
  const FileEntry* find(const std::vector<FileEntry>& entries, const std::string& name) {
    for (const FileEntry& entry : entries)
      if (entry.name == name) return &entry;
    return nullptr;
  }
};

// Windows reads these names as its devices in any folder; the layer names files by full paths in which
// the system reads no device, so a folder that holds such files (one of a Linux or network file system)
// gives them like any other, and so does a folder named like a device.
TEST_F(FilesTest, NamesLikeDevicesAreFilesAndFoldersLikeAnyOther) {
  // The names mix letter case, add extensions and include one with a space before its dot, since
  // Windows reserves device names in all these forms.
  const std::vector<std::string> files = {"NUL", "nul.mp3", "Nul .txt", "aux.txt", "com1.txt", "CON", "lpt1.wav"};
  ASSERT_FALSE(create_directory(folder_ + "prn"));
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    // The folder itself is named after a device, so both the folder and the file part of each path
    // are tested.
    const std::string path = folder_ + "prn\\" + name;
    EXPECT_FALSE(file_exists(path));
    // `write_file_replacing` must create the file when nothing is there yet, not only replace one.
    ASSERT_FALSE(write_file_replacing(path, "the bytes of " + name));
    EXPECT_TRUE(file_exists(path));
    std::error_code error;
    EXPECT_EQ(read_file(path, error), "the bytes of " + name);
    EXPECT_FALSE(error) << error.message();
  }
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names(folder_ + "prn"), sorted);
  EXPECT_TRUE(directory_exists(folder_ + "prn"));
  // Each delete must succeed, so every name maps to the file that was written and not to a device.
  for (const std::string& name : files) EXPECT_FALSE(delete_file(folder_ + "prn\\" + name)) << name;
  EXPECT_EQ(names(folder_ + "prn"), std::vector<std::string>{});
  EXPECT_FALSE(remove_directory(folder_ + "prn"));
}

// The same failure gives the same code on both backends.
TEST_F(FilesTest, FilesAndFoldersAreToldApart) {
  ASSERT_FALSE(write_file_replacing(folder_ + "a.txt", "x"));
  ASSERT_FALSE(create_directory(folder_ + "sub"));
  // Making an existing folder again fails rather than succeeding silently.
  EXPECT_EQ(create_directory(folder_ + "sub"), make_error_code(SystemError::already_exists));
  // A missing parent gives `path_not_found`, which is kept apart from `file_not_found` for a
  // missing last part.
  EXPECT_EQ(create_directory(folder_ + "no\\such\\sub"), make_error_code(SystemError::path_not_found));

  EXPECT_TRUE(file_exists(folder_ + "a.txt"));
  EXPECT_FALSE(directory_exists(folder_ + "a.txt"));
  EXPECT_TRUE(directory_exists(folder_ + "sub"));
  EXPECT_FALSE(file_exists(folder_ + "sub"));
  EXPECT_FALSE(file_exists(folder_ + "none"));
  EXPECT_FALSE(directory_exists(folder_ + "none"));

  // `delete_file` on a folder gives `access_denied` and leaves the folder in place, as the next
  // check confirms.
  EXPECT_EQ(delete_file(folder_ + "sub"), make_error_code(SystemError::access_denied));
  EXPECT_TRUE(directory_exists(folder_ + "sub"));
  // `remove_directory` on a plain file gives `directory_name_invalid`, not `path_not_found`.
  EXPECT_EQ(remove_directory(folder_ + "a.txt"), make_error_code(SystemError::directory_name_invalid));
  ASSERT_FALSE(write_file_replacing(folder_ + "sub\\inner.txt", "y"));
  EXPECT_EQ(remove_directory(folder_ + "sub"), make_error_code(SystemError::directory_not_empty));

  EXPECT_FALSE(delete_file(folder_ + "sub\\inner.txt"));
  EXPECT_FALSE(remove_directory(folder_ + "sub"));
  EXPECT_FALSE(delete_file(folder_ + "a.txt"));
  // A second delete of the same file reports `file_not_found`, so deleting is not silently
  // repeatable.
  EXPECT_EQ(delete_file(folder_ + "a.txt"), make_error_code(SystemError::file_not_found));
  EXPECT_EQ(delete_file(folder_ + "none\\a.txt"), make_error_code(SystemError::path_not_found));
  // Every file and folder made above was removed, so the scratch folder ends empty.
  EXPECT_TRUE(names(folder_).empty());
}

TEST_F(FilesTest, WriteReplacesTheFileAndLeavesNothingElse) {
  // The explicit length keeps the bytes after the embedded NUL, which a plain literal would cut
  // off.
  std::string bytes("binary\0\r\n\xff data", 16);
  // The old content is longer than the new, so a replace that only overwrote from the start would
  // leave a tail behind.
  ASSERT_FALSE(write_file_replacing(folder_ + "data.bin", "old content that is longer"));
  ASSERT_FALSE(write_file_replacing(folder_ + "data.bin", bytes));
  std::error_code error;
  EXPECT_EQ(read_file(folder_ + "data.bin", error), bytes);
  EXPECT_FALSE(error);
  // Only the target is in the folder afterwards, so any temporary file used for the replace is
  // gone.
  EXPECT_EQ(names(folder_), std::vector<std::string>{"data.bin"});

  // An empty write still makes the file; reading it back gives an empty string with no error,
  // unlike a missing file.
  ASSERT_FALSE(write_file_replacing(folder_ + "empty", ""));
  EXPECT_EQ(read_file(folder_ + "empty", error), "");
  EXPECT_FALSE(error);
}

TEST_F(FilesTest, ReadFailsForMissingFilesAndFolders) {
  std::error_code error;
  EXPECT_EQ(read_file(folder_ + "none.txt", error), "");
  EXPECT_EQ(error, make_error_code(SystemError::file_not_found));
  EXPECT_EQ(read_file(folder_ + "none\\a.txt", error), "");
  EXPECT_EQ(error, make_error_code(SystemError::path_not_found));
  ASSERT_FALSE(create_directory(folder_ + "sub"));
  // Reading a folder as a file gives `access_denied` and an empty result.
  EXPECT_EQ(read_file(folder_ + "sub", error), "");
  EXPECT_EQ(error, make_error_code(SystemError::access_denied));
}

TEST_F(FilesTest, FailedWriteGivesTheCodeAndLeavesNoTemporaryFile) {
  ASSERT_FALSE(create_directory(folder_ + "taken"));
  ASSERT_FALSE(write_file_replacing(folder_ + "taken\\inside.txt", "inside"));
  struct Case {
    const char* name;
    std::string path;
    SystemError error;
  };
  // One case has no parent folder; the other targets a path that is a folder holding a file.
  const Case cases[] = {
      {"folder missing", folder_ + "missing\\a.txt", SystemError::path_not_found},
      {"target is a folder", folder_ + "taken", SystemError::access_denied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_file_replacing(c.path, "new"), make_error_code(c.error)) << c.name;
    // The folder listing is unchanged after each failure, so no temporary file was left beside the
    // target.
    EXPECT_EQ(names(folder_), std::vector<std::string>{"taken"}) << c.name;
  }
  // The refused replace of the folder `taken` left its contents untouched.
  EXPECT_EQ(names(folder_ + "taken"), std::vector<std::string>{"inside.txt"});
  std::error_code error;
  EXPECT_EQ(read_file(folder_ + "taken\\inside.txt", error), "inside");
}

TEST_F(FilesTest, AFileFailureForCallersNamesTheOperationThePathAndTheCause) {
  std::string path = folder_ + "missing\\a.txt";
  // `file_failure` wraps the code from the failed call in a `std::system_error`. Its text is the
  // operation, the path in quotes and the system's message for the code, and that message is the
  // same on both backends.
  std::system_error failure = file_failure(write_file_replacing(path, "x"), "cannot write", path);
  EXPECT_EQ(failure.code(), make_error_code(SystemError::path_not_found));
  EXPECT_STREQ(failure.what(), ("cannot write \"" + path + "\": The system cannot find the path specified.").c_str());
}

TEST_F(FilesTest, ListFolderLeavesOutDotEntriesAndTellsAMissingFolder) {
  std::error_code error;
  EXPECT_TRUE(list_folder(folder_, error).empty());
  EXPECT_FALSE(error);
  // A missing folder gives an empty list and `path_not_found`; an existing empty folder gives an
  // empty list and no error.
  EXPECT_TRUE(list_folder(folder_ + "missing", error).empty());
  EXPECT_EQ(error, make_error_code(SystemError::path_not_found));
  ASSERT_FALSE(write_file_replacing(folder_ + "a", "1"));
  EXPECT_EQ(names(folder_), std::vector<std::string>{"a"});
  // Both forms of a folder path, with and without the final separator.
  std::string without = folder_.substr(0, folder_.size() - 1);
  EXPECT_EQ(names(without), std::vector<std::string>{"a"});
}

// An album folder lists alike on both systems: by name with letter case ignored, as NTFS keeps it,
// whatever order the names were made in.
TEST_F(FilesTest, ListFolderGivesTheNamesInNtfsOrder) {
  // The names are made in shuffled order, so the check below cannot pass by creation order.
  for (const char* name : {"02 - Two.mp3", "_notes.txt", "Album.m3u", "b.txt", "01 - One.mp3", "B2.txt",
                           "03 - Three.mp3", "album.nfo"})
    ASSERT_FALSE(write_file_replacing(folder_ + name, "x")) << name;
  // A folder is sorted among the files and not listed first.
  ASSERT_FALSE(create_directory(folder_ + "CD2"));
  std::error_code error;
  std::vector<std::string> listed;
  for (const FileEntry& entry : list_folder(folder_, error)) listed.push_back(entry.name);
  EXPECT_FALSE(error);
  // "_" sorts after the letters, which compare as capitals; "." before the digits.
  EXPECT_EQ(listed, (std::vector<std::string>{"01 - One.mp3", "02 - Two.mp3", "03 - Three.mp3", "Album.m3u",
                                              "album.nfo", "b.txt", "B2.txt", "CD2", "_notes.txt"}));
}

#ifndef _WIN32
// Ticks count 100 ns units from the Windows epoch. The Unix seconds are shifted by the epoch
// offset and then multiplied by ten million ticks per second.
constexpr std::uint64_t kTicksAt2001 = (978307200ULL + 11644473600ULL) * 10000000ULL;  // 2001-01-01 UTC

// Sets both the access time and the write time. `AT_SYMLINK_NOFOLLOW` sets a link's own times, not
// its target's, which the link case below relies on. The `ASSERT` returns only from this helper,
// so the test carries on.
void set_write_time(const std::string& native, std::int64_t seconds, long nanoseconds) {
  timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << native;
}

TEST_F(FilesTest, ListFolderDescribesEachEntry) {
  std::string native = test::native(folder_);
  (void)write_file_replacing(folder_ + "plain.txt", "12345");
  (void)write_file_replacing(folder_ + ".hidden", "h");
  (void)write_file_replacing(folder_ + "locked.txt", "ro");
  // Mode `0444` takes away every write bit, which the listing must report as `kAttrReadOnly`.
  ASSERT_EQ(::chmod((native + "locked.txt").c_str(), 0444), 0);
  ASSERT_FALSE(create_directory(folder_ + "sub"));
  // The link points at a folder, yet it must list as a reparse point with size 0 and must not be
  // followed as a folder.
  fs::create_symlink(native + "sub", native + "link");
  // A FIFO is neither a file nor a folder; it must list as `kAttrDevice`.
  ASSERT_EQ(::mkfifo((native + "pipe").c_str(), 0600), 0);
  set_write_time(native + "plain.txt", 978307200, 500);
  set_write_time(native + "link", 978307200, 0);

  struct Case {
    const char* name;
    std::uint32_t attributes;
    std::uint64_t size;
  };
  // Regular files carry `kAttrArchive`, and a leading dot adds `kAttrHidden`. Folders, links and
  // pipes report size 0.
  const Case cases[] = {
      {"plain.txt", kAttrArchive, 5},
      {".hidden", kAttrArchive | kAttrHidden, 1},
      {"locked.txt", kAttrArchive | kAttrReadOnly, 2},
      {"sub", kAttrDirectory, 0},
      {"link", kAttrReparsePoint, 0},
      {"pipe", kAttrDevice, 0},
  };
  std::error_code error;
  std::vector<FileEntry> entries = list_folder(folder_, error);
  // Exactly these six entries are listed, with no "." or "..".
  ASSERT_EQ(entries.size(), std::size(cases));
  for (const Case& c : cases) {
    const FileEntry* entry = find(entries, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(entry->attributes, c.attributes) << c.name;
    EXPECT_EQ(entry->size, c.size) << c.name;
    EXPECT_NE(entry->creation_time, 0u) << c.name;
  }
  // The link's own time, not its folder's; 500 ns is 5 ticks.
  EXPECT_EQ(find(entries, "plain.txt")->write_time, kTicksAt2001 + 5);
  EXPECT_EQ(find(entries, "link")->write_time, kTicksAt2001);
  // `sub` was made during the test and its time was never set, so its write time is later than the
  // value set on the link.
  EXPECT_GT(find(entries, "sub")->write_time, kTicksAt2001);
}

// "x\..\..\secret" is one name here, and four parts in any Windows path built from it, which would
// lead out of the folder: no such name is listed, a file's or a folder's.
TEST_F(FilesTest, ANameHoldingABackslashIsNotListed) {
  const std::string native = test::native(folder_);
  ASSERT_FALSE(create_directory(folder_ + "x"));
  // This makes one folder whose name holds backslashes, since POSIX allows them in a name.
  ASSERT_TRUE(fs::create_directory(native + "x\\..\\..\\secret"));
  // This makes a file named `a\b.mp3` directly in the scratch folder; it too must be left out.
  std::ofstream(native + "a\\b.mp3") << "b";
  (void)write_file_replacing(folder_ + "plain.txt", "1");
  EXPECT_EQ(names(folder_), (std::vector<std::string>{"plain.txt", "x"}));
}

TEST_F(FilesTest, WriteKeepsThePermissionsOfTheReplacedFile) {
  std::string native = test::native(folder_) + "mode.txt";
  (void)write_file_replacing(folder_ + "mode.txt", "1");
  // The mode is changed between the two writes, so the check below shows that the replacement took
  // the old file's mode and did not get a default.
  ASSERT_EQ(::chmod(native.c_str(), 0640), 0);
  (void)write_file_replacing(folder_ + "mode.txt", "2");
  struct stat info;
  ASSERT_EQ(::stat(native.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// On POSIX a drive-letter path matches nothing. Each call fails with `path_not_found` or reports
// absence, and nothing is written.
TEST_F(FilesTest, OtherDrivesDoNotExistHere) {
  EXPECT_FALSE(file_exists("C:\\Windows\\win.ini"));
  EXPECT_FALSE(directory_exists("C:\\"));
  std::error_code error;
  EXPECT_TRUE(list_folder("C:\\", error).empty());
  EXPECT_EQ(error, make_error_code(SystemError::path_not_found));
  EXPECT_EQ(write_file_replacing("C:\\a.txt", "x"), make_error_code(SystemError::path_not_found));
}
#else
TEST_F(FilesTest, ListFolderGivesTheRealAttributesAndTimes) {
  (void)write_file_replacing(folder_ + "plain.txt", "12345");
  (void)write_file_replacing(folder_ + "hidden.txt", "h");
  (void)write_file_replacing(folder_ + "locked.txt", "ro");
  // Each flag replaces the file's attributes with that one flag, so the expected attributes are
  // known.
  ASSERT_TRUE(SetFileAttributesA((folder_ + "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(SetFileAttributesA((folder_ + "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_FALSE(create_directory(folder_ + "sub"));
  // `FILE_WRITE_ATTRIBUTES` with no sharing is enough access for `SetFileTime`.
  HANDLE file = CreateFileA((folder_ + "plain.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The same tick value as the POSIX test plus 5 ticks, so the sub-second part is compared as
  // well.
  const std::uint64_t ticks = (978307200ULL + 11644473600ULL) * 10000000ULL + 5;
  // `FILETIME` takes the 64-bit count as low and high 32-bit halves.
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);

  std::error_code error;
  std::vector<FileEntry> entries = list_folder(folder_, error);
  ASSERT_EQ(entries.size(), 4u);
  struct Case {
    const char* name;
    std::uint32_t attribute;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"plain.txt", 0, 5},
      {"hidden.txt", kAttrHidden, 1},
      {"locked.txt", kAttrReadOnly, 2},
      {"sub", kAttrDirectory, 0},
  };
  for (const Case& c : cases) {
    const FileEntry* entry = find(entries, c.name);
    ASSERT_NE(entry, nullptr) << c.name;
    // Only the three tested bits are compared, since the system may set others, such as archive,
    // on new files.
    EXPECT_EQ(entry->attributes & (kAttrHidden | kAttrReadOnly | kAttrDirectory), c.attribute) << c.name;
    EXPECT_EQ(entry->size, c.size) << c.name;
    EXPECT_NE(entry->creation_time, 0u) << c.name;
  }
  EXPECT_EQ(find(entries, "plain.txt")->write_time, ticks);
  // Clears read-only again so the scratch file can still be changed or removed.
  SetFileAttributesA((folder_ + "locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

}  // namespace
}  // namespace tarvel::platform
