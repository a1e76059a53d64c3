/*
 * Drives TSearchFolders through RunScan and checks the state it leaves behind: FoundFiles,
 * CountFiles, SizeOfFiles, Finished and Stopped. It also checks the OnProcess and OnChanged
 * callbacks, which the scan calls while it walks. The ScannerTree fixture builds a small tree with
 * known sizes, and each test points a scanner at it with a mask, options, recursion and time
 * settings. Further tests cover links and special files, names holding backslashes on POSIX,
 * 32-bit size wrapping, time conversion and letting the thread's messages run. They also cover
 * Stop, plus the helpers JoinPath and LocalDrives.
 */
#include "plugin/library/folder_scanner.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include <gtest/gtest.h>

#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace tarvel::plugin {
namespace {

namespace fs = std::filesystem;

// The file's length equals size, so the sizes the scanner reports can be predicted exactly.
void MakeFile(const std::string& windows_path, std::size_t size = 0) {
  std::ofstream(test::native(windows_path), std::ios::binary) << std::string(size, 'x');
}

// create_directories makes every missing parent too, so one call builds a nested path.
void MakeFolder(const std::string& windows_path) { fs::create_directories(test::native(windows_path)); }

// A symbolic link to a folder; false, with the reason, where this system will not make one.
bool MakeFolderLink(const std::string& target, const std::string& link, std::string& why) {
#ifdef _WIN32
  // When link creation fails, the test gets the system error code so it can skip with a reason.
  if (!CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    why = "CreateSymbolicLink failed with error " + std::to_string(GetLastError());
    return false;
  }
  // Some systems answer success and make nothing.
  std::error_code error;
  // Success is only believed if the link really carries the reparse-point attribute.
  const std::uint32_t attributes = platform::file_attributes(link, error);
  why = "CreateSymbolicLink made no link";
  return !error && (attributes & platform::kAttrReparsePoint) != 0;
#else
  std::error_code error;
  // The error_code overload does not throw, so a refused link becomes a skip with its message.
  fs::create_directory_symlink(test::native(target), test::native(link), error);
  why = error.message();
  return !error;
#endif
}

// Each entry's Path ends in a backslash (as PathsEndInOneBackslash checks), so Path + Name is the
// full path.
std::vector<std::string> FullPaths(const TSearchFolders& scanner) {
  std::vector<std::string> paths;
  for (const TFilePackPtr& entry : scanner.FoundFiles()) paths.push_back(entry->Path + entry->Name);
  return paths;
}

std::set<std::string> AsSet(const std::vector<std::string>& paths) { return {paths.begin(), paths.end()}; }

// Returns paths.size() when the path is absent, so an index below size means the path was found.
std::size_t IndexOf(const std::vector<std::string>& paths, const std::string& path) {
  return static_cast<std::size_t>(std::find(paths.begin(), paths.end(), path) - paths.begin());
}

// A small media tree: nested folders, hidden entries, a folder that carries a playlist's name, files
// that no mask of the scans takes.
class ScannerTree : public ::testing::Test {
 protected:
  // Live.m3u is a folder named like a playlist, and Deep holds no match until Deeper. The matching
  // files sum to 11+7+3+5+2 = 28 bytes, and the folder counts 0.
  void SetUp() override {
    // root gets no trailing backslash; the test cutting "Music" off (5 characters) relies on it.
    root = test::make_scratch_folder("scan") + "Music";
    MakeFolder(root + "\\Rock\\Live.m3u");
    MakeFolder(root + "\\Rock\\Deep\\Deeper");
    MakeFolder(root + "\\.hiddendir");
    MakeFile(root + "\\Rock\\Best Of.m3u", 11);
    MakeFile(root + "\\Rock\\cover.jpg", 500);
    MakeFile(root + "\\Rock\\Live.m3u\\inner.m3u", 7);
    MakeFile(root + "\\Rock\\Deep\\Deeper\\deep.M3U", 3);
    MakeFile(root + "\\.hidden.m3u", 5);
    MakeFile(root + "\\.hiddendir\\secret.m3u", 2);
    MakeFile(root + "\\list.pls", 13);
    MakeFile(root + "\\README", 1);
  }

  // soSpecifiedDir limits the walk to ScanDir, so only the scratch tree is read.
  TSearchFolders Scanner(const std::string& mask) {
    TSearchFolders scanner;
    scanner.FileMask = mask;
    scanner.ScanOptions = TScanOptions::soSpecifiedDir;
    scanner.ScanDir = root;
    return scanner;
  }

  std::string root;  // no trailing backslash, as a setting may hold it
};

TEST(TSearchFolders, StartsWithTheDesignedValues) {
  const TSearchFolders scanner;
  EXPECT_EQ(scanner.FileMask, "*");
  EXPECT_TRUE(scanner.UpdateList);
  EXPECT_EQ(scanner.ScanOptions, TScanOptions::soAllDisks);
  EXPECT_EQ(scanner.ScanDir, "C:\\");
  EXPECT_TRUE(scanner.Messages);
  // A scanner that has never run already reports Finished.
  EXPECT_TRUE(scanner.Finished());
  EXPECT_EQ(scanner.TimeOption, TTimeOptions::toCreation);
  EXPECT_TRUE(scanner.DoRecursive);
  EXPECT_FALSE(scanner.OnProcess);
  EXPECT_FALSE(scanner.OnChanged);
  EXPECT_EQ(scanner.CountFiles(), 0);
  EXPECT_EQ(scanner.SizeOfFiles(), 0);
  EXPECT_TRUE(scanner.FoundFiles().empty());
}

TEST_F(ScannerTree, FindsEveryMatchDepthFirstHiddenEntriesIncluded) {
  // Matching ignores ASCII case, which takes deep.M3U, and hidden entries are not skipped.
  TSearchFolders scanner = Scanner("*.m3u");
  scanner.RunScan();
  const std::vector<std::string> found = FullPaths(scanner);
  EXPECT_EQ(AsSet(found), (std::set<std::string>{
                              root + "\\Rock\\Best Of.m3u",
                              root + "\\Rock\\Live.m3u",
                              root + "\\Rock\\Live.m3u\\inner.m3u",
                              root + "\\Rock\\Deep\\Deeper\\deep.M3U",
                              root + "\\.hidden.m3u",
                              root + "\\.hiddendir\\secret.m3u",
                          }));
  EXPECT_EQ(found.size(), 6u);
  // A matching folder is kept like a file and walked into at once, before the rest of its folder.
  EXPECT_EQ(IndexOf(found, root + "\\Rock\\Live.m3u\\inner.m3u"), IndexOf(found, root + "\\Rock\\Live.m3u") + 1);
  EXPECT_EQ(scanner.CountFiles(), 6);
  // The folder Live.m3u adds 0, so the sum is 28.
  EXPECT_EQ(scanner.SizeOfFiles(), 11 + 0 + 7 + 3 + 5 + 2);
  EXPECT_TRUE(scanner.Finished());

  for (const TFilePackPtr& entry : scanner.FoundFiles()) {
    if (entry->Name == "Live.m3u") {
      EXPECT_EQ(entry->Size, 0);
      EXPECT_NE(entry->Attr & static_cast<std::int32_t>(platform::kAttrDirectory), 0);
    } else {
      EXPECT_EQ(entry->Attr & static_cast<std::int32_t>(platform::kAttrDirectory), 0) << entry->Name;
    }
    if (entry->Name == ".hidden.m3u") {
      EXPECT_NE(entry->Attr & static_cast<std::int32_t>(platform::kAttrHidden), 0);
    }
    if (entry->Name == "Best Of.m3u") {
      EXPECT_EQ(entry->Size, 11);
    }
  }
}

TEST_F(ScannerTree, PathsEndInOneBackslashWhateverTheScanFolderEndsIn) {
  // Scanning from root with or without its final backslash must give the same entry path.
  for (const std::string& scan_dir : {root, root + "\\"}) {
    TSearchFolders scanner = Scanner("Best Of.m3u");
    scanner.ScanDir = scan_dir;
    scanner.RunScan();
    ASSERT_EQ(scanner.FoundFiles().size(), 1u) << scan_dir;
    EXPECT_EQ(scanner.FoundFiles()[0]->Path, root + "\\Rock\\");
    EXPECT_EQ(scanner.FoundFiles()[0]->Name, "Best Of.m3u");
  }
  TSearchFolders scanner = Scanner(".hidden.m3u");
  scanner.ScanDir = root + "\\";
  scanner.RunScan();
  ASSERT_EQ(scanner.FoundFiles().size(), 1u);
  // An entry in the scan folder itself gets that folder plus exactly one backslash as its Path.
  EXPECT_EQ(scanner.FoundFiles()[0]->Path, root + "\\");
}

TEST_F(ScannerTree, MaskListsSplitAtCommasAndTrimBlanks) {
  const struct {
    const char* mask;
    std::size_t count;
  } cases[] = {
      {" *.m3u , *.pls", 7},  // both apply
      {"*.pls", 1},
      {",, ,*.pls,", 1},     // empty items add nothing
      {"*.jpg,README", 2},
      {"", 0},               // no masks: nothing matches
      {"  ", 0},
      {"*", 13},             // every entry: 5 folders, 8 files
      {"*.*", 9},            // names with a ".": not README, Rock, Deep, Deeper
      {"* .m3u", 0},         // a blank inside an item is kept
  };
  // With "*", all 13 entries match: 5 folders (Rock, Live.m3u, Deep, Deeper, .hiddendir) and 8
  // files. "*.*" drops the four names without a ".", leaving 9. The first case adds list.pls to
  // the 6 m3u matches, giving 7.
  for (const auto& c : cases) {
    TSearchFolders scanner = Scanner(c.mask);
    scanner.RunScan();
    EXPECT_EQ(scanner.FoundFiles().size(), c.count) << "'" << c.mask << "'";
    EXPECT_EQ(scanner.CountFiles(), static_cast<std::int32_t>(c.count)) << "'" << c.mask << "'";
  }
}

TEST_F(ScannerTree, NotRecursiveReadsTheScanFolderOnly) {
  TSearchFolders scanner = Scanner("*.m3u,*.pls");
  // Only the scan folder is announced, and only its own two matches are kept.
  scanner.DoRecursive = false;
  std::vector<std::string> entered;
  scanner.OnProcess = [&](TSearchFolders&, const std::string& dir, std::int32_t, std::int32_t) {
    entered.push_back(dir);
  };
  scanner.RunScan();
  EXPECT_EQ(AsSet(FullPaths(scanner)), (std::set<std::string>{root + "\\.hidden.m3u", root + "\\list.pls"}));
  EXPECT_EQ(entered, std::vector<std::string>{root});
}

TEST_F(ScannerTree, EachFolderIsAnnouncedWithTheCountsBeforeItsEntries) {
  TSearchFolders scanner = Scanner("*.m3u");
  struct Call {
    std::string dir;
    std::int32_t count, size;
    std::size_t kept;
    bool finished;
  };
  std::vector<Call> calls;
  // Each record captures the reported counts together with what the list holds and whether the
  // scan says it is finished at that moment.
  scanner.OnProcess = [&](TSearchFolders& sender, const std::string& dir, std::int32_t count, std::int32_t size) {
    calls.push_back({dir, count, size, sender.FoundFiles().size(), sender.Finished()});
  };
  std::int32_t changed_count = -1, changed_size = -1;
  scanner.OnChanged = [&](TSearchFolders&, std::int32_t count, std::int32_t size) {
    changed_count = count;
    changed_size = size;
  };
  scanner.RunScan();

  std::set<std::string> dirs;
  for (const Call& call : calls) dirs.insert(call.dir);
  EXPECT_EQ(dirs, (std::set<std::string>{root, root + "\\Rock", root + "\\Rock\\Live.m3u", root + "\\Rock\\Deep",
                                         root + "\\Rock\\Deep\\Deeper", root + "\\.hiddendir"}));
  // The six announced folders are root, Rock, Live.m3u, Deep, Deeper and .hiddendir. Folders that
  // hold no match are announced too.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].dir, root);  // the scan folder as given
  // Nothing has been counted when the scan folder is announced, so the count is 0.
  EXPECT_EQ(calls[0].count, 0);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // At every announcement the count equals the entries kept so far, so the count is updated as
    // each entry is taken.
    EXPECT_EQ(static_cast<std::size_t>(calls[i].count), calls[i].kept) << calls[i].dir;
    // Finished stays false for the whole walk and is true only after RunScan returns.
    EXPECT_FALSE(calls[i].finished) << calls[i].dir;
    if (i > 0) {
      // Counts never fall across announcements.
      EXPECT_GE(calls[i].count, calls[i - 1].count);
    }
  }
  // The folder named like a playlist is announced after it was counted.
  for (const Call& call : calls)
    if (call.dir == root + "\\Rock\\Live.m3u") {
      const std::vector<std::string> found = FullPaths(scanner);
      // Live.m3u is kept before it is entered, so its announced count includes itself: its index +
      // 1.
      EXPECT_EQ(static_cast<std::size_t>(call.count), IndexOf(found, root + "\\Rock\\Live.m3u") + 1);
    }
  // OnChanged reports the final totals, 6 entries and 28 bytes.
  EXPECT_EQ(changed_count, 6);
  EXPECT_EQ(changed_size, 28);
}

TEST_F(ScannerTree, WithoutTheListItOnlyCounts) {
  TSearchFolders scanner = Scanner("*.m3u");
  // With UpdateList off, entries are counted and sized but not stored.
  scanner.UpdateList = false;
  scanner.RunScan();
  EXPECT_EQ(scanner.CountFiles(), 6);
  EXPECT_EQ(scanner.SizeOfFiles(), 28);
  EXPECT_TRUE(scanner.FoundFiles().empty());
}

TEST_F(ScannerTree, ASecondScanEmptiesTheListButEntriesLiveOnWithTheirHolders) {
  TSearchFolders scanner = Scanner("*.pls");
  scanner.RunScan();
  ASSERT_EQ(scanner.FoundFiles().size(), 1u);
  // The entry is a shared pointer, so this copy keeps it alive after the next scan clears the
  // list.
  const TFilePackPtr kept = scanner.FoundFiles()[0];
  scanner.FileMask = "README";
  scanner.RunScan();
  ASSERT_EQ(scanner.FoundFiles().size(), 1u);
  EXPECT_EQ(scanner.FoundFiles()[0]->Name, "README");
  EXPECT_EQ(kept->Name, "list.pls");
  EXPECT_EQ(kept->Size, 13);
}

TEST_F(ScannerTree, AnInvalidMaskEndsTheScanBeforeAnyFolderIsRead) {
  TSearchFolders scanner = Scanner("*.pls");
  scanner.RunScan();
  // The second item is an unclosed set, so compiling the mask throws before any folder is read.
  scanner.FileMask = "*.m3u,[ab";
  bool entered = false;
  scanner.OnProcess = [&](TSearchFolders&, const std::string&, std::int32_t, std::int32_t) { entered = true; };
  EXPECT_THROW(scanner.RunScan(), std::runtime_error);
  EXPECT_FALSE(entered);
  // The earlier scan's result is cleared even though this scan threw.
  EXPECT_TRUE(scanner.FoundFiles().empty());
}

TEST_F(ScannerTree, NeverWalksIntoALinkSoALoopEnds) {
  std::string why;
  // back.m3u points at root, so following it would loop; the test is skipped where no link can be
  // made.
  if (!MakeFolderLink(root, root + "\\Rock\\back.m3u", why)) GTEST_SKIP() << "no folder link here: " << why;
  TSearchFolders scanner = Scanner("*.m3u");
  std::vector<std::string> entered;
  scanner.OnProcess = [&](TSearchFolders&, const std::string& dir, std::int32_t, std::int32_t) {
    entered.push_back(dir);
  };
  scanner.RunScan();
  const std::vector<std::string> found = FullPaths(scanner);
  // The link itself is an entry whose name matches; what lies behind it is not read again.
  EXPECT_EQ(found.size(), 7u);
  EXPECT_LT(IndexOf(found, root + "\\Rock\\back.m3u"), found.size());
  for (const std::string& path : found) EXPECT_EQ(path.find("back.m3u\\"), std::string::npos) << path;
  // Only the six real folders are entered; the link is not.
  EXPECT_EQ(entered.size(), 6u);
  EXPECT_TRUE(scanner.Finished());
}

#ifndef _WIN32
// A FIFO, a socket or a link to one would block whoever opens it: none is ever an entry.
TEST_F(ScannerTree, ListsOnlyFilesAndFolders) {
  // A FIFO with a matching name must never be listed.
  ASSERT_EQ(::mkfifo(test::native(root + "\\Rock\\fifo.m3u").c_str(), 0600), 0);
  // A symbolic link to the FIFO must be excluded as well, which means the link's target type is
  // checked.
  fs::create_symlink("fifo.m3u", test::native(root + "\\Rock\\to-fifo.m3u"));
  // A link to a regular file is listed like the file.
  fs::create_symlink("Best Of.m3u", test::native(root + "\\Rock\\to-file.m3u"));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = test::native(root + "\\sock.m3u");
  // sun_path is a fixed array, so a longer scratch path could not be bound.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // Binding creates the socket file in the tree before the scan runs.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  TSearchFolders scanner = Scanner("*.m3u");
  scanner.RunScan();
  ::close(sock);
  const std::set<std::string> found = AsSet(FullPaths(scanner));
  EXPECT_EQ(found.count(root + "\\Rock\\fifo.m3u"), 0u);
  EXPECT_EQ(found.count(root + "\\Rock\\to-fifo.m3u"), 0u);
  EXPECT_EQ(found.count(root + "\\sock.m3u"), 0u);
  // The link to a regular file appears alongside its target.
  EXPECT_EQ(found.count(root + "\\Rock\\to-file.m3u"), 1u);
  EXPECT_EQ(found.count(root + "\\Rock\\Best Of.m3u"), 1u);
}
#endif

#ifndef _WIN32
// A folder named "x\..\..\..\Outside" beside a folder "x" would read, in the Windows path that the
// scan builds, as a way out of the media folder to the playlist in "Outside": it is not walked.
TEST_F(ScannerTree, ANameHoldingABackslashLeadsNowhere) {
  // Cutting "Music" off root leaves the scratch folder, so Outside is a sibling of the media
  // folder.
  const std::string outside = root.substr(0, root.size() - 5) + "Outside\\";
  MakeFolder(outside);
  MakeFile(outside + "Secret.m3u", 4);
  MakeFolder(root + "\\Rock\\x");
  // test::native is applied only to Rock's path, so on POSIX the backslashes stay literal and make
  // one folder name. Read as a Windows path, x\..\..\.. climbs from Rock\x to the scratch folder
  // and then reaches Outside.
  fs::create_directories(test::native(root + "\\Rock\\") + "x\\..\\..\\..\\Outside");
  TSearchFolders scanner = Scanner("*.m3u");
  std::vector<std::string> entered;
  scanner.OnProcess = [&](TSearchFolders&, const std::string& dir, std::int32_t, std::int32_t) {
    entered.push_back(dir);
  };
  scanner.RunScan();
  for (const std::string& path : FullPaths(scanner)) {
    EXPECT_EQ(path.compare(0, root.size() + 1, root + "\\"), 0) << path;
    EXPECT_EQ(path.find(".."), std::string::npos) << path;
  }
  for (const std::string& dir : entered) EXPECT_EQ(dir.find(".."), std::string::npos) << dir;
  // Only the usual six matches are found; Secret.m3u is never reached.
  EXPECT_EQ(FullPaths(scanner).size(), 6u);
}
#endif

TEST(TSearchFolders, AnEmptyScanFolderListsNothing) {
  TSearchFolders scanner;
  scanner.ScanOptions = TScanOptions::soSpecifiedDir;
  scanner.ScanDir = "";
  std::vector<std::string> entered;
  scanner.OnProcess = [&](TSearchFolders&, const std::string& dir, std::int32_t, std::int32_t) {
    entered.push_back(dir);
  };
  scanner.RunScan();
  // An empty ScanDir is still announced once, as "", and nothing is found.
  EXPECT_EQ(entered, std::vector<std::string>{""});
  EXPECT_TRUE(scanner.FoundFiles().empty());
  EXPECT_TRUE(scanner.Finished());
}

TEST(TSearchFolders, ASpecifiedDiskScansTheDriveOfTheScanFolder) {
  // Q: is no drive here, so the walk ends at once, having entered the drive's root alone.
  TSearchFolders scanner;
  scanner.ScanOptions = TScanOptions::soSpecifiedDisk;
  scanner.ScanDir = "Q:\\Music";
  std::vector<std::string> entered;
  scanner.OnProcess = [&](TSearchFolders&, const std::string& dir, std::int32_t, std::int32_t) {
    entered.push_back(dir);
  };
  scanner.RunScan();
  // The drive is taken from ScanDir and announced as "Q:", without a backslash.
  EXPECT_EQ(entered, std::vector<std::string>{"Q:"});
  EXPECT_TRUE(scanner.FoundFiles().empty());
}

TEST(TSearchFolders, AMissingFolderIsAnnouncedAndSkipped) {
  TSearchFolders scanner;
  scanner.ScanOptions = TScanOptions::soSpecifiedDir;
  // The folder named "missing" is never created.
  scanner.ScanDir = test::make_scratch_folder("scan") + "missing";
  int entered = 0;
  scanner.OnProcess = [&](TSearchFolders&, const std::string&, std::int32_t, std::int32_t) { ++entered; };
  scanner.RunScan();
  // The missing folder is announced once, then skipped with no entries counted.
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(scanner.CountFiles(), 0);
  EXPECT_TRUE(scanner.Finished());
}

TEST(TSearchFolders, SizesKeepTheirLow32BitsAndTheSumWraps) {
  const std::string folder = test::make_scratch_folder("sizes");
  MakeFile(folder + "a.bin");
  MakeFile(folder + "b.bin");
  std::error_code error;
  // Sizes keep their low 32 bits: 0x100000005 becomes 5, and 0x80000000 becomes INT32_MIN as a
  // signed 32-bit value.
  fs::resize_file(test::native(folder + "a.bin"), 0x100000005ULL, error);  // sparse: takes no room
  if (!error) fs::resize_file(test::native(folder + "b.bin"), 0x80000000ULL, error);
  if (error) GTEST_SKIP() << "no large sparse files here: " << error.message();
  TSearchFolders scanner;
  scanner.ScanOptions = TScanOptions::soSpecifiedDir;
  scanner.ScanDir = folder;
  scanner.RunScan();
  ASSERT_EQ(scanner.FoundFiles().size(), 2u);
  for (const TFilePackPtr& entry : scanner.FoundFiles())
    EXPECT_EQ(entry->Size, entry->Name == "a.bin" ? 5 : INT32_MIN) << entry->Name;
  // The total wraps too: INT32_MIN + 5.
  EXPECT_EQ(scanner.SizeOfFiles(), INT32_MIN + 5);
}

TEST(TSearchFolders, TimesComeFromTheChosenTimeInBothForms) {
  const std::string folder = test::make_scratch_folder("times");
  const auto now_ticks = [] {
    using namespace std::chrono;
    const auto since_1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Converts microseconds since 1970 into 100-ns ticks since 1601 by multiplying by 10 and
    // adding the standard offset between the two epochs.
    return static_cast<std::uint64_t>(since_1970) * 10 + 116444736000000000ULL;
  };
  // 20000000 ticks is 2 seconds of slack on either side.
  const std::uint64_t before = now_ticks() - 20000000;  // file systems may keep coarser times
  MakeFile(folder + "a.m3u", 1);
  const std::uint64_t after = now_ticks() + 20000000;
  TSearchFolders scanner;
  scanner.ScanOptions = TScanOptions::soSpecifiedDir;
  scanner.ScanDir = folder;
  scanner.TimeOption = TTimeOptions::toCreation;
  scanner.RunScan();
  ASSERT_EQ(scanner.FoundFiles().size(), 1u);
  const TFilePack& created = *scanner.FoundFiles()[0];
  EXPECT_GE(created.FileTime, before);
  EXPECT_LE(created.FileTime, after);
  // DateTime is always derived from the same FileTime by FileTimeToDate.
  EXPECT_EQ(created.DateTime, FileTimeToDate(created.FileTime));

  // 3 February 2001, 04:05:06 UTC.
  const std::uint64_t written = 126256467060000000ULL;
  // A false error_code means the write time was set.
  ASSERT_FALSE(platform::set_file_write_time(folder + "a.m3u", written));
  scanner.TimeOption = TTimeOptions::toModification;
  scanner.RunScan();
  ASSERT_EQ(scanner.FoundFiles().size(), 1u);
  EXPECT_EQ(scanner.FoundFiles()[0]->FileTime, written);
  // 04:05:06 is 4*3600 + 5*60 + 6 = 14706 seconds, so the fraction is 14706/86400 added to day
  // 36925.
  EXPECT_NEAR(scanner.FoundFiles()[0]->DateTime, 36925.0 + 14706.0 / 86400.0, 1e-9);
}

TEST(TSearchFolders, LetsThisThreadsMessagesRunOnlyWhenAskedTo) {
  const std::string folder = test::make_scratch_folder("messages");
  MakeFile(folder + "a.m3u");
  MakeFile(folder + "b.m3u");
  for (const bool messages : {true, false}) {
    TSearchFolders scanner;
    scanner.ScanOptions = TScanOptions::soSpecifiedDir;
    scanner.ScanDir = folder;
    // Messages decides whether the scan lets the thread's queued messages run while it walks.
    scanner.Messages = messages;
    int handled_during_scan = -1;
    bool scanning = false;
    platform::MessageWindow window([&](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
      // handled_during_scan is -1 while the message is unhandled, -2 once handled outside a scan,
      // and the count so far if handled during one.
      if (message == platform::kWmUser + 7) handled_during_scan = scanning ? scanner.CountFiles() : -2;
      return 0;
    });
    ASSERT_EQ(platform::post_message(window.handle(), platform::kWmUser + 7, 0, 0), std::error_code());
    scanning = true;
    scanner.RunScan();
    scanning = false;
    if (messages) {
      // With Messages on, the posted message runs inside RunScan after at least one entry was
      // counted.
      EXPECT_GE(handled_during_scan, 1);  // after the first entry
    } else {
      EXPECT_EQ(handled_during_scan, -1);
      platform::process_messages();
      // With Messages off, the message waits in the queue and runs only in process_messages, after
      // the scan.
      EXPECT_EQ(handled_during_scan, -2);
    }
  }
}

TEST_F(ScannerTree, AStopEndsTheScanAtItsNextEntryAndTheNextScanIsWhole) {
  TSearchFolders scanner = Scanner("*");
  // A full scan first gives the count that the stopped scan must fall short of.
  const std::size_t whole = [&] {
    scanner.RunScan();
    return scanner.FoundFiles().size();
  }();
  ASSERT_GT(whole, 4u);
  EXPECT_FALSE(scanner.Stopped());
  // Stopped from inside the walk, as by a quit that the scan's message processing lets run: no folder
  // is announced and no entry is taken after it, in this folder or the ones above.
  std::size_t found_at_stop = 0;
  std::vector<std::string> announced;
  scanner.OnProcess = [&](TSearchFolders& sender, const std::string& dir, std::int32_t, std::int32_t) {
    announced.push_back(dir);
    // The first folder whose path holds "Deep" calls Stop from inside the walk; the Stopped check
    // keeps it to one call.
    if (dir.find("Deep") != std::string::npos && !sender.Stopped()) {
      found_at_stop = sender.FoundFiles().size();
      sender.Stop();
    }
  };
  scanner.RunScan();
  EXPECT_TRUE(scanner.Stopped());
  EXPECT_TRUE(scanner.Finished());
  // No entry is taken after Stop, so the list ends where the stop found it.
  EXPECT_EQ(scanner.FoundFiles().size(), found_at_stop);
  EXPECT_LT(found_at_stop, whole);
  ASSERT_FALSE(announced.empty());
  // No folder is announced after the one that stopped the scan.
  EXPECT_NE(announced.back().find("Deep"), std::string::npos) << announced.back();
  scanner.OnProcess = nullptr;
  // A new RunScan clears Stopped and walks the whole tree again.
  scanner.RunScan();
  EXPECT_FALSE(scanner.Stopped());
  EXPECT_EQ(scanner.FoundFiles().size(), whole);
}

TEST(JoinPath, PutsOneBackslashBetween) {
  // An empty base gives an empty result, and the name is dropped.
  EXPECT_EQ(JoinPath("", "x"), "");
  EXPECT_EQ(JoinPath("C:\\Music", "x"), "C:\\Music\\x");
  EXPECT_EQ(JoinPath("C:\\Music\\", "x"), "C:\\Music\\x");
  EXPECT_EQ(JoinPath("C:\\Music", ""), "C:\\Music\\");
  // A bare drive gets its backslash, so "C:" plus "" becomes "C:\".
  EXPECT_EQ(JoinPath("C:", ""), "C:\\");
}

TEST(LocalDrives, HoldTheDriveOfTheRoot) {
  const std::vector<std::string> drives = LocalDrives();
#ifdef _WIN32
  EXPECT_NE(std::find(drives.begin(), drives.end(), "C:"), drives.end());
#else
  // On POSIX the listing is the single drive "Z:".
  EXPECT_EQ(drives, std::vector<std::string>{"Z:"});  // POSIX has one drive
#endif
}

}  // namespace
}  // namespace tarvel::plugin
