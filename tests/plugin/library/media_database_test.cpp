/*
 * Tests the media database: reading and writing its file, a count followed by entries of a
 * length-prefixed path, a double date and a 32-bit size, and rejecting files it cannot use. It
 * also covers rebuilding the lists by scanning the media folder, including nested, stopped and
 * concurrent rebuilds. Free helpers get their own tests: name and time comparison, length-prefixed
 * strings, playlist display names and search. The fixture points the plug-in at fresh scratch
 * folders and settings for each test, and restores the old ones afterwards, so tests never see
 * each other's files.
 */
#include "plugin/library/media_database.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "database_bytes.h"
#include "eventually.h"
#include "plugin/library/media_search.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "test_support.h"

namespace tarvel::plugin {
namespace {

namespace fs = std::filesystem;
using testing::Double;
using testing::Entry;
using testing::Int32;

// Opens in binary mode and truncates, so each call replaces the whole file; the Windows-style path
// goes through test::native before opening.
void WriteBytes(const std::string& windows_path, const std::string& bytes) {
  std::ofstream(test::native(windows_path), std::ios::binary) << bytes;
}

// Reads through the plug-in's own platform::read_file. A failure is recorded as non-fatal and
// whatever was read is still returned, so the caller's own comparison also reports.
std::string ReadBytes(const std::string& windows_path) {
  std::error_code error;
  std::string bytes = platform::read_file(windows_path, error);
  EXPECT_FALSE(error) << windows_path << ": " << error.message();
  return bytes;
}

// Parent folders are created first so names with subfolders work; the content is size bytes of
// 'x', letting tests give files sizes that differ.
void MakeFile(const std::string& windows_path, std::size_t size = 1) {
  fs::create_directories(fs::path(test::native(windows_path)).parent_path());
  std::ofstream(test::native(windows_path), std::ios::binary) << std::string(size, 'x');
}

// Keeps list order, so comparing the result checks both membership and order.
std::vector<std::string> Names(const std::vector<TFilePackPtr>& list) {
  std::vector<std::string> names;
  for (const TFilePackPtr& entry : list) names.push_back(entry->Name);
  return names;
}

// Each test gets its own data folder and media folder; the plug-in's folders and settings are put back
// afterwards.
class MediaDatabase : public ::testing::Test {
 protected:
  // The current folders and settings are saved before anything changes, for TearDown to put back.
  void SetUp() override {
    saved_winamp_ = WinampDir();
    saved_plugin_ = PluginDir();
    saved_settings_ = Settings();
    const std::string scratch = test::make_scratch_folder("media");
    plugin_dir = scratch + "Tarvel\\";
    media = scratch + "Music\\";
    fs::create_directories(test::native(plugin_dir));
    fs::create_directories(test::native(media));
    SetFolders(scratch, plugin_dir);
    TSettingsValues values = saved_settings_;
    values.MediaPath = media;
    values.LatestCount = 20;
    // LatestCount and LatestLimit both start at 20, above every list size used here, so a load or
    // sort that lowers LatestLimit shows up.
    ReplaceSettings(values);
    LatestLimit = 20;
  }

  void TearDown() override {
    SetFolders(saved_winamp_, saved_plugin_);
    ReplaceSettings(saved_settings_);
  }

  std::string plugin_dir, media;
  std::atomic<std::int32_t> LatestLimit{0};
  std::atomic<std::int32_t> FoundCount{0};
  // Declared after the two atomics it takes by reference; members are built in declaration order,
  // so both exist before db is constructed.
  TMediaDatabase db{LatestLimit, FoundCount};

 private:
  std::string saved_winamp_, saved_plugin_;
  TSettingsValues saved_settings_;
};

TEST_F(MediaDatabase, ReadsTheFileAndWritesTheSameBytesBack) {
  // The third entry is Int32(-5) + Double(1.5) + Int32(7): a path length of -5, then time 1.5 and
  // size 7.
  const std::string bytes = Int32(3) + Entry("C:\\Music\\A\\a.m3u", 36925.25, 1234) +
                            Entry("Z:\\b.m3u", 40000.123456789, -1) + Int32(-5) + Double(1.5) + Int32(7);
  WriteBytes(plugin_dir + "Tarvel.db", bytes);
  ASSERT_TRUE(db.LoadDatabase());

  const TMediaListsPtr lists = db.Lists();
  ASSERT_EQ(lists->FileList.size(), 3u);
  // A path length of 0 or below is the empty text and reads no bytes.
  EXPECT_EQ(Names(lists->FileList), (std::vector<std::string>{"", "a.m3u", "b.m3u"}));
  const TFilePack& a = *lists->FileList[1];
  EXPECT_EQ(a.Path, "C:\\Music\\A\\");
  EXPECT_EQ(a.Size, 1234);
  // The file stores no attributes, so every loaded entry reads 0 here.
  EXPECT_EQ(a.Attr, 0);
  EXPECT_EQ(a.DateTime, 36925.25);
  EXPECT_EQ(a.FileTime, DateToFileTime(36925.25));
  EXPECT_EQ(lists->FileList[2]->Path, "Z:\\");
  EXPECT_EQ(lists->FileList[2]->Size, -1);
  EXPECT_EQ(lists->FileList[2]->DateTime, 40000.123456789);
  // Newest first: 40000.12 is later than 36925.25, which is later than 1.5.
  EXPECT_EQ(Names(lists->LatestList), (std::vector<std::string>{"b.m3u", "a.m3u", ""}));
  EXPECT_EQ(FoundCount, 3);
  // LatestLimit becomes the smaller of the setting (20) and the three entries read.
  EXPECT_EQ(LatestLimit, 3);

  // Names sort with the empty name first, which moves the third stored entry to the front of the
  // written file.
  db.WriteDatabase(plugin_dir + "again.db");
  // Written in name order; the entry with the empty path comes back with a length of 0.
  EXPECT_EQ(ReadBytes(plugin_dir + "again.db"), Int32(3) + Int32(0) + Double(1.5) + Int32(7) +
                                                    Entry("C:\\Music\\A\\a.m3u", 36925.25, 1234) +
                                                    Entry("Z:\\b.m3u", 40000.123456789, -1));
}

// Before each bad file, a good one-entry file is loaded, so a rejected load must visibly clear
// lists and counts that were filled.
TEST_F(MediaDatabase, AFileThatCannotBeUsedMeansRebuild) {
  const std::string one = Entry("C:\\Music\\A\\a.m3u", 36925.25, 1234);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"shorter than its count field", "\x01\x00\x00"},
      {"count 0", Int32(0)},
      {"count below 0", Int32(-1) + one},
      {"shorter than its count", Int32(2) + one},
      {"path running past the end", Int32(1) + Int32(100) + "C:\\a.m3u"},
      {"size cut short", Int32(1) + one.substr(0, one.size() - 1)},
      {"time cut short", Int32(1) + one.substr(0, one.size() - 6)},
      {"time far past any file time", Int32(1) + Entry("C:\\a.m3u", 1e300, 1)},
      {"time not a number", Int32(1) + Entry("C:\\a.m3u", std::nan(""), 1)},
      {"time infinite", Int32(1) + Entry("C:\\a.m3u", -HUGE_VAL, 1)},
      {"time before 1601", Int32(2) + one + Entry("C:\\b.m3u", -109206.0, 1)},
      {"time just past 2^63 ticks", Int32(1) + Entry("C:\\a.m3u", 10675199.0, 1)},
  };
  for (const auto& c : cases) {
    WriteBytes(plugin_dir + "Tarvel.db", Int32(1) + one);
    ASSERT_TRUE(db.LoadDatabase());
    // The good load lowered LatestLimit to 1; it is reset so the later check for 0 proves the bad
    // load set it.
    LatestLimit = 20;
    WriteBytes(plugin_dir + "Tarvel.db", c.bytes);
    EXPECT_FALSE(db.LoadDatabase()) << c.what;
    EXPECT_TRUE(db.Lists()->FileList.empty()) << c.what;
    EXPECT_TRUE(db.Lists()->LatestList.empty()) << c.what;
    EXPECT_EQ(FoundCount, 0) << c.what;
    EXPECT_EQ(LatestLimit, 0) << c.what;
  }
}

// -109205.0 is the date that maps to file time 0; one day earlier is rejected in the test above.
TEST_F(MediaDatabase, TimesAtTheEdgesOfAFileTimeAreRead) {
  // File time 0 (1 January 1601) and a day well inside the last one a signed 64-bit file time holds.
  WriteBytes(plugin_dir + "Tarvel.db", Int32(2) + Entry("C:\\a.m3u", -109205.0, 1) + Entry("C:\\b.m3u", 10565994.0, 2));
  ASSERT_TRUE(db.LoadDatabase());
  ASSERT_EQ(db.Lists()->FileList.size(), 2u);
  EXPECT_EQ(db.Lists()->FileList[0]->FileTime, 0u);
  EXPECT_EQ(db.Lists()->FileList[1]->DateTime, 10565994.0);
}

// Only the count decides how many entries are read; the second entry and the trailing text are
// ignored without failing the load.
TEST_F(MediaDatabase, BytesAfterTheLastCountedEntryMeanNothing) {
  WriteBytes(plugin_dir + "Tarvel.db", Int32(1) + Entry("C:\\a.m3u", 1.0, 1) + Entry("C:\\b.m3u", 2.0, 2) + "junk");
  ASSERT_TRUE(db.LoadDatabase());
  EXPECT_EQ(Names(db.Lists()->FileList), std::vector<std::string>{"a.m3u"});
}

// Unlike a bad file, a missing one leaves the loaded lists, LatestLimit and FoundCount as they
// were.
TEST_F(MediaDatabase, NoFileChangesNothing) {
  WriteBytes(plugin_dir + "Tarvel.db", Int32(1) + Entry("C:\\a.m3u", 1.0, 1));
  ASSERT_TRUE(db.LoadDatabase());
  // delete_file reports success as an empty error code.
  ASSERT_FALSE(platform::delete_file(plugin_dir + "Tarvel.db"));
  LatestLimit = 20;
  FoundCount = 9;
  EXPECT_FALSE(db.LoadDatabase());
  EXPECT_EQ(db.Lists()->FileList.size(), 1u);
  EXPECT_EQ(LatestLimit, 20);
  EXPECT_EQ(FoundCount, 9);
}

TEST_F(MediaDatabase, RebuildFindsThePlaylistsSortsThemAndWritesTheFile) {
  // Eight names end in .m3u in some letter case; notes.txt and list.m3u.bak must be skipped by the
  // scan.
  for (const char* name : {"Zulu.m3u", "abc.m3u", "ABD.m3u", "_x.m3u", "9.m3u", "A\\Best.m3u", "B\\Best.m3u",
                           "B\\Deep\\Live.M3U", "notes.txt", "list.m3u.bak"})
    MakeFile(media + name, std::strlen(name));
  db.RebuildDatabase();
  EXPECT_FALSE(DatabaseBuilding);

  const TMediaListsPtr lists = db.Lists();
  // Letters compare as if upper-cased: abc comes before ABD, and '_' sorts after 'Z', so _x.m3u is
  // last.
  EXPECT_EQ(Names(lists->FileList), (std::vector<std::string>{"9.m3u", "abc.m3u", "ABD.m3u", "Best.m3u", "Best.m3u",
                                                              "Live.M3U", "Zulu.m3u", "_x.m3u"}));
  ASSERT_EQ(lists->LatestList.size(), lists->FileList.size());
  for (std::size_t i = 1; i < lists->LatestList.size(); ++i)
    EXPECT_GE(lists->LatestList[i - 1]->FileTime, lists->LatestList[i]->FileTime);
  for (const TFilePackPtr& entry : lists->FileList) {
    // std::find compares the pointers, so each LatestList entry is the same object as one in
    // FileList, not a copy.
    EXPECT_NE(std::find(lists->LatestList.begin(), lists->LatestList.end(), entry), lists->LatestList.end());
    EXPECT_EQ(entry->Path.compare(0, media.size(), media), 0) << entry->Path;
  }
  // The smaller of the setting (20) and the eight playlists found.
  EXPECT_EQ(LatestLimit, 8);

  // The file holds what the lists hold, and a later start-up reads it back as it was.
  const std::string bytes = ReadBytes(plugin_dir + "Tarvel.db");
  std::string expected = Int32(8);
  // The file is written in FileList order, with each entry's path and name joined back together.
  for (const TFilePackPtr& entry : lists->FileList) expected += Entry(entry->Path + entry->Name, entry->DateTime, entry->Size);
  EXPECT_EQ(bytes, expected);
  // A second database with its own counters shows the file alone carries the library into a later
  // start.
  std::atomic<std::int32_t> limit{20}, found{0};
  TMediaDatabase later(limit, found);
  ASSERT_TRUE(later.LoadDatabase());
  ASSERT_EQ(later.Lists()->FileList.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    const TFilePack& was = *lists->FileList[i];
    const TFilePack& is = *later.Lists()->FileList[i];
    EXPECT_EQ(is.Path + is.Name, was.Path + was.Name);
    EXPECT_EQ(is.DateTime, was.DateTime);
    EXPECT_EQ(is.Size, was.Size);
  }
  EXPECT_EQ(found, 8);
  // The file went in place by a rename: no temporary file stays beside it.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(test::native(plugin_dir))) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Tarvel.db"});
}

// LatestLimit is recomputed on every rebuild from the current setting and list size, not kept from
// an earlier, smaller list.
TEST_F(MediaDatabase, EverySortSetsLatestLimitToTheSettingOrTheListsSizeWhenSmaller) {
  MakeFile(media + "a.m3u");
  MakeFile(media + "b.m3u");
  db.RebuildDatabase();
  EXPECT_EQ(LatestLimit, 2);
  // Albums added and rebuilt: back up to the setting, with no settings load between.
  for (const char* name : {"c.m3u", "d.m3u", "e.m3u"}) MakeFile(media + name);
  db.RebuildDatabase();
  EXPECT_EQ(db.Lists()->FileList.size(), 5u);
  EXPECT_EQ(LatestLimit, 5);
  TSettingsValues values = Settings();
  values.LatestCount = 3;
  ReplaceSettings(values);
  db.RebuildDatabase();
  EXPECT_EQ(LatestLimit, 3);
  // A start-up whose database holds nothing is followed by a scan that finds the albums.
  WriteBytes(plugin_dir + "Tarvel.db", Int32(0));
  EXPECT_FALSE(db.LoadDatabase());
  EXPECT_EQ(LatestLimit, 0);
  db.RebuildDatabase();
  EXPECT_EQ(LatestLimit, 3);
}

// With no playlists, the written file is a single zero count, four zero bytes, which the next load
// rejects.
TEST_F(MediaDatabase, AnEmptyMediaFolderWritesACountOfZeroAndTheNextStartRebuilds) {
  db.RebuildDatabase();
  EXPECT_TRUE(db.Lists()->FileList.empty());
  EXPECT_TRUE(db.Lists()->LatestList.empty());
  EXPECT_EQ(LatestLimit, 0);
  EXPECT_EQ(ReadBytes(plugin_dir + "Tarvel.db"), std::string(4, '\0'));
  EXPECT_FALSE(db.LoadDatabase());
}

TEST_F(MediaDatabase, AFailingRebuildReachesNobody) {
  MakeFile(media + "a.m3u");
  // Only the plug-in folder changes; the media folder from the settings is still scanned.
  SetFolders(WinampDir(), plugin_dir + "missing\\");  // the file cannot be written there
  EXPECT_NO_THROW(db.RebuildDatabase());
  EXPECT_FALSE(DatabaseBuilding);
  // The failed write does not stop the scan's result from becoming the current lists.
  EXPECT_EQ(Names(db.Lists()->FileList), std::vector<std::string>{"a.m3u"});
  EXPECT_FALSE(platform::file_exists(plugin_dir + "Tarvel.db"));
}

TEST_F(MediaDatabase, ARebuildAskedForDuringOneIsDropped) {
  for (int folder = 0; folder < 5; ++folder)
    for (int file = 0; file < 3; ++file)
      MakeFile(media + "F" + std::to_string(folder) + "\\" + std::to_string(file) + ".m3u");
  // The scan lets this thread's messages run after every entry, as the player's loop would: a queued
  // rebuild request is handled in the middle of the running rebuild.
  int asked = 0;
  bool building_when_asked = false, building_after_nested = false;
  std::int32_t found_when_asked = -1;
  // Only an id to recognise the posted message; the handler passes every other message by.
  const unsigned kRebuildRequest = platform::kWmUser + 1;
  platform::MessageWindow window([&](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    if (message != kRebuildRequest) return 0;
    ++asked;
    building_when_asked = DatabaseBuilding;
    found_when_asked = FoundCount;
    // Runs inside the rebuild that is pumping messages, while DatabaseBuilding is still set.
    db.WMRebuildDB();
    building_after_nested = DatabaseBuilding;
    return 0;
  });
  // A value no scan here can reach, so found_when_asked shows the running scan had already reset
  // and started counting.
  FoundCount = 99;
  // Posted before the rebuild starts, so it is waiting when the scan first lets messages run.
  ASSERT_EQ(platform::post_message(window.handle(), kRebuildRequest, 0, 0), std::error_code());
  db.RebuildDatabase();

  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(building_when_asked);
  EXPECT_TRUE(building_after_nested);  // the nested request neither ran nor ended the running one
  EXPECT_GE(found_when_asked, 0);      // the scan's own count, not what was there before
  EXPECT_LT(found_when_asked, 15);
  // One scan filled the lists: every playlist once.
  EXPECT_EQ(db.Lists()->FileList.size(), 15u);
  EXPECT_EQ(db.Lists()->LatestList.size(), 15u);
  EXPECT_FALSE(DatabaseBuilding);
  // Afterwards a request rebuilds again.
  MakeFile(media + "late.m3u");
  // Outside a rebuild, WMRebuildDB rebuilds at once: the new file is in the lists on return.
  db.WMRebuildDB();
  EXPECT_EQ(db.Lists()->FileList.size(), 16u);
}

TEST_F(MediaDatabase, ARebuildStoppedDuringItsScanKeepsTheFileAndStartsNoOther) {
  for (int folder = 0; folder < 5; ++folder)
    for (int file = 0; file < 3; ++file)
      MakeFile(media + "F" + std::to_string(folder) + "\\" + std::to_string(file) + ".m3u");
  db.RebuildDatabase();
  ASSERT_EQ(db.Lists()->FileList.size(), 15u);
  // The full library's file, kept to show that the stopped rebuild leaves it unchanged.
  const std::string whole = ReadBytes(plugin_dir + "Tarvel.db");
  // A new playlist, so a scan that ran to its end would have written a different file.
  MakeFile(media + "F9\\late.m3u");

  // The stop comes from a message that the scan lets run, as the player's quit does.
  const unsigned kQuit = platform::kWmUser + 7;
  bool building_at_stop = false;
  platform::MessageWindow window([&](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    if (message != kQuit) return 0;
    building_at_stop = DatabaseBuilding;
    // Called from inside the running scan, through the message loop it pumps.
    db.StopRebuilding();
    return 0;
  });
  ASSERT_EQ(platform::post_message(window.handle(), kQuit, 0, 0), std::error_code());
  db.RebuildDatabase();
  EXPECT_TRUE(building_at_stop);
  EXPECT_FALSE(DatabaseBuilding);
  // What the cut scan found is dropped, and the file is the whole library of the last full rebuild.
  EXPECT_TRUE(db.Lists()->FileList.empty());
  EXPECT_TRUE(db.Lists()->LatestList.empty());
  EXPECT_EQ(ReadBytes(plugin_dir + "Tarvel.db"), whole);
  // Going away, it rebuilds no more.
  db.WMRebuildDB();
  EXPECT_TRUE(db.Lists()->FileList.empty());
  EXPECT_EQ(ReadBytes(plugin_dir + "Tarvel.db"), whole);
}

// One thread reads snapshots without pause while this one rebuilds ten times; a snapshot must
// never mix lists of different sizes or hold an entry without a name.
TEST_F(MediaDatabase, ReadersKeepTheirSnapshotWhileRebuildsSwapNewOnesIn) {
  for (int i = 0; i < 20; ++i) MakeFile(media + "P" + std::to_string(i) + ".m3u");
  db.RebuildDatabase();
  const TMediaListsPtr before = db.Lists();

  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, reads{0};
  // A FileList, LatestList and SearchNames of different sizes, or an empty name, counts as torn;
  // every name created here is non-empty.
  std::thread reader([&] {
    while (!stop) {
      const TMediaListsPtr lists = db.Lists();
      if (lists->FileList.size() != lists->LatestList.size() || lists->FileList.size() != lists->SearchNames.size())
        ++torn;
      for (const TFilePackPtr& entry : lists->FileList)
        if (entry->Name.empty()) ++torn;
      ++reads;
    }
  });
  for (int round = 0; round < 10; ++round) {
    MakeFile(media + "Q" + std::to_string(round) + ".m3u");
    db.RebuildDatabase();
  }
  // Makes sure the reader really overlapped the rebuilds instead of passing trivially with no
  // reads.
  EXPECT_TRUE(test::eventually([&reads] { return reads >= 10; })) << reads << " reads";
  stop = true;
  reader.join();

  EXPECT_EQ(torn, 0);
  // The 20 first playlists plus one added in each of the 10 rounds.
  EXPECT_EQ(db.Lists()->FileList.size(), 30u);
  ASSERT_EQ(before->FileList.size(), 20u);  // the old snapshot is whole, and its entries alive
  EXPECT_EQ(before->FileList[0]->Name, "P0.m3u");
}

TEST(CompareByName, FoldsOnlyAsciiLettersAndPutsPrefixesFirst) {
  // Only the name matters to the comparison; path, size, attribute and time are the same for all.
  const auto pack = [](const std::string& name) { return TFilePack::Create(name, "C:\\", 0, 0, 0); };
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc.m3u", "ABD.m3u", -1}, {"_x.m3u", "Zulu.m3u", 1}, {"9.m3u", "A.m3u", -1},
      {"Best.m3u", "BEST.M3U", 0}, {"Best", "Best.m3u", -1}, {"", "a", -1},
      {"\xE9.m3u", "\xC9.m3u", 1}, {"a.m3u", "a.m3u", 0},     {"b", "A", 1},
  };
  for (const auto& c : cases) {
    const int result = CompareByName(*pack(c.a), *pack(c.b));
    // Reduces the result to -1, 0 or 1, since only its sign is checked.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " : " << c.b;
  }
}

TEST(CompareByTimeDesc, PutsTheLaterTimeFirstAsUnsignedNumbers) {
  const auto at = [](std::uint64_t time) { return TFilePack::Create("a", "C:\\", 0, 0, time); };
  EXPECT_EQ(CompareByTimeDesc(*at(2), *at(1)), -1);
  EXPECT_EQ(CompareByTimeDesc(*at(1), *at(2)), 1);
  EXPECT_EQ(CompareByTimeDesc(*at(5), *at(5)), 0);
  // As a signed 64-bit number this time would be negative; compared unsigned, it is the latest.
  EXPECT_EQ(CompareByTimeDesc(*at(0x8000000000000000ULL), *at(1)), -1);

  // The sort must put the largest unsigned time first and the smallest last.
  std::vector<TFilePackPtr> list = {at(3), at(0x8000000000000000ULL), at(1), at(2)};
  SortFileList(list, 1);
  EXPECT_EQ(list[0]->FileTime, 0x8000000000000000ULL);
  EXPECT_EQ(list[3]->FileTime, 1u);
}

TEST(LenString, LengthThenBytes) {
  std::string stream;
  WriteLenString("C:\\a.m3u", stream);
  WriteLenString("", stream);
  // Each string is its 32-bit length followed by its bytes; an empty string is a lone zero length.
  EXPECT_EQ(stream, Int32(8) + "C:\\a.m3u" + Int32(0));

  const struct {
    std::string stream;
    bool read;
    std::string text;
    std::size_t next;
  } cases[] = {
      {Int32(3) + "abcdef", true, "abc", 7},
      {Int32(0) + "abc", true, "", 4},
      {Int32(-2) + "abc", true, "", 4},
      {Int32(4) + "abc", false, "", 0},
      {"\x02\x00", false, "", 0},
  };
  for (const auto& c : cases) {
    std::size_t position = 0;
    std::string text;
    EXPECT_EQ(ReadLenString(c.stream, position, text), c.read);
    if (c.read) {
      EXPECT_EQ(text, c.text);
      EXPECT_EQ(position, c.next);
    }
  }
}

// The name shown is everything before the first .m3u in any letter case; a name with no .m3u, or
// nothing before it, shows as empty.
TEST(PlaylistDisplayName, IsTheNameBeforeItsFirstPlaylistExtensionInAnyCase) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"Best Of.m3u", "Best Of"}, {"Best.Of.m3u", "Best.Of"}, {"Queen - Live.M3U", "Queen - Live"},
      {"Mixed.M3u", "Mixed"},     {"a.m3u.m3u", "a"},         {"x.m3u.bak", "x"},
      {"README", ""},             {".m3u", ""},               {"song.mp3", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaylistDisplayName(c.name), c.shown) << c.name;
}

TEST(SearchFileList, FindsDisplayNamesHoldingTheTermInAnyCase) {
  std::vector<TFilePackPtr> entries;
  for (const char* name : {"Best Of.m3u", "The best.M3U", "Zest.m3u", "notes.txt", "Caf\xE9.m3u", "best.of.m3u"})
    entries.push_back(TFilePack::Create(name, "C:\\", 0, 0, 0));
  const TMediaListsPtr lists = BuildMediaLists(entries);
  const auto found = [&](const std::string& term) {
    std::vector<std::string> names;
    // Results are indices into FileList, so names come back in the lists' name order.
    for (std::int32_t index : SearchFileList(*lists, term)) names.push_back(lists->FileList[index]->Name);
    return names;
  };
  // Best Of sorts before best.of because a space is below '.', and both come before The best.
  EXPECT_EQ(found("best"), (std::vector<std::string>{"Best Of.m3u", "best.of.m3u", "The best.M3U"}));
  EXPECT_EQ(found("EST O"), (std::vector<std::string>{"Best Of.m3u"}));
  EXPECT_EQ(found("est"), (std::vector<std::string>{"Best Of.m3u", "best.of.m3u", "The best.M3U", "Zest.m3u"}));
  EXPECT_EQ(found("m3u"), std::vector<std::string>{});   // the extension is not part of the name shown
  EXPECT_EQ(found("notes"), std::vector<std::string>{});  // no display name: never found
  EXPECT_EQ(found(""), std::vector<std::string>{});
  // ASCII letters fold in the term as well, while the byte 0xE9 must match exactly.
  EXPECT_EQ(found("CAF\xE9"), std::vector<std::string>{"Caf\xE9.m3u"});
  EXPECT_EQ(found("caf\xC9"), std::vector<std::string>{});  // accented letters do not fold
}

}  // namespace
}  // namespace tarvel::plugin
