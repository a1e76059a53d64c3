#include "plugin/server/zip_jobs.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/pages/page_frame.h"
#include "plugin/library/size_estimate.h"
#include "plugin/server/downloads.h"
#include "allocation_failures.h"
#include "eventually.h"
#include "plugin_fixture.h"
#include "scripted_server.h"
#include "test_processes.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers
using namespace std::chrono_literals;

// The tests end stand-ins by the numbers that they wrote down; a number that has passed to another
// process since (under Wine, within moments) is that process's, and must be left alone.
TEST(StandInMarks, OnlyTheMarkedProcessIsEverEnded) {
  test::ProcessMark own;
  ASSERT_TRUE(test::parse_process_mark(test::own_process_mark(), own));
  EXPECT_TRUE(test::process_runs(own));
  test::ProcessMark reused = own;
  ++reused.started;
  EXPECT_FALSE(test::process_runs(reused));
  test::end_process(reused);  // this test program lives on
  EXPECT_TRUE(test::process_runs(own));
}

TEST(ZipAlbumName, ThePlaylistsNameUpToItsFirstDot) {
  const struct {
    const char* playlist;
    const char* album;
  } cases[] = {
      {"Best.m3u", "Best"}, {"Best.Of.m3u", "Best"}, {"Best Of.m3u", "Best Of"}, {".m3u", ""}, {"NoDot", "NoDot"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZipAlbumName(c.playlist), c.album) << c.playlist;
}

TEST(KofterParameters, EachValueInDoubleQuotesAndRecursionOn) {
  EXPECT_EQ(KofterParameters("Best", "C:\\Program Files\\Winamp\\Plugins\\Tarvel\\temporary\\", "D:\\Music\\Best Of\\"),
            "zipname=\"Best\" output=\"C:\\Program Files\\Winamp\\Plugins\\Tarvel\\temporary\\\" "
            "zipfolder=\"D:\\Music\\Best Of\\\" recursive=1");
}

// A library of albums, downloads on and a Kofter in the data folder: the real one of this build or
// the stand-in that the test asks for. The test's thread is the form's user-interface thread: the
// jobs run when it handles its messages.
class ZipJobTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    SetTempDir(folder + "temporary\\");
    media = folder + "media\\";
    for (const auto& [album, playlist] : kAlbums) {
      std::filesystem::create_directories(test::native(media + album + "\\"));
      WriteFile(media + album + "\\" + playlist, "#EXTM3U\r\n01.mp3\r\n");
      WriteFile(media + album + "\\01.mp3", std::string(3000, 'a'));
    }
    TSettingsValues values = Settings();
    values.MediaPath = media;
    values.EnableDownloads = true;
    ReplaceSettings(values);
    state->MediaDatabase.RebuildDatabase();
    ASSERT_EQ(state->MediaDatabase.Lists()->FileList.size(), std::size(kAlbums));
    port = StartServer();
  }

  void TearDown() override {
    StandIns();
    for (const test::ProcessMark& mark : seen_) test::end_process(mark);
    PluginFixture::TearDown();
  }

  // The stand-in's mode holds for every album, or for `only_album` alone when it is given.
  void InstallKofter(const char* program, const char* stand_in_mode = "", const char* only_album = "") {
    std::filesystem::copy_file(program, test::native(folder + "Kofter.exe"),
                               std::filesystem::copy_options::overwrite_existing);
    test::set_environment("TARVEL_KOFTER_STAND_IN", stand_in_mode);
    test::set_environment("TARVEL_KOFTER_STAND_IN_ALBUM", only_album);
  }

  // The archives (and whatever else but the stand-ins' notes) in the temporary folder.
  std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> names;
    std::error_code failed;
    for (const platform::FileEntry& entry : platform::list_folder(folder + "temporary\\", failed))
      if (entry.name.size() <= 4 || entry.name.substr(entry.name.size() - 4) != ".pid") names.push_back(entry.name);
    return names;
  }

  // The home page of this library, everybody administrator: what a session gets once it waits no more.
  std::string HomePage() {
    return kPlainHead + kHome + Bold("anonymous") + "<br>" + kAdminLinks + kEveryLevel + kShow + Latest(3) +
           Random(10) + CountLine("3") + kFooter + kClosingTags;
  }

  // The index of a playlist in FileList.
  std::string IndexOf(const std::string& playlist) {
    const auto lists = state->MediaDatabase.Lists();
    for (std::size_t i = 0; i < lists->FileList.size(); ++i)
      if (lists->FileList[i]->Name == playlist) return std::to_string(i);
    ADD_FAILURE() << playlist;
    return "-1";
  }

  // Handles the form's messages, and so runs the jobs, until the condition holds or the time is up.
  template <typename Condition>
  bool RunJobsUntil(Condition condition, std::chrono::seconds bound = 60s) {
    return test::eventually(
        [&] {
          if (condition()) return true;
          platform::process_messages();
          return false;
        },
        bound);
  }
  // The page that the browser's reload of "/" gets once it no longer waits, as the wait page has it
  // reload; the jobs run meanwhile. Empty when it still waits at the bound.
  std::string ReadyPage(Browser& browser, std::chrono::seconds bound = 60s) {
    std::string page;
    const bool ready = RunJobsUntil(
        [&] {
          page = browser.Get("/").body;
          return page.find("Please wait") == std::string::npos;
        },
        bound);
    return ready ? page : std::string();
  }

  // From another thread, while a job waits on this one: once this returns, the job's wait has taken two
  // more rounds, so it has looked at Kofter's lock file and the plug-in's clock at least once since the
  // call. False when this thread handled no message within the bound.
  bool WaitLooked() {
    for (int round = 0; round < 2; ++round) {
      std::intptr_t handled = 0;
      if (platform::send_message_timeout(rounds_.handle(), platform::kWmUser + 11, 0, 0, 30s, handled)) return false;
    }
    return true;
  }

  // From another thread, while the job of a stand-in that shows no sign of progress waits on this one:
  // the plug-in's clock goes a second short of the minute that Kofter is given, and, once the wait has
  // looked, to the full minute. Says whether the stand-in still ran a second short.
  bool RunOutTheMinute(std::chrono::steady_clock::time_point& full) {
    bool ran_short = false;
    std::vector<test::ProcessMark> stand_ins;
    if (test::eventually([&] { return !(stand_ins = StandIns()).empty(); }, 30s) && WaitLooked()) {
      Advance(kKofterSignLimit - 1s);
      ran_short = WaitLooked();
      for (const test::ProcessMark& mark : stand_ins) ran_short = ran_short && test::process_runs(mark);
    }
    full = std::chrono::steady_clock::now();
    Advance(1s);
    return ran_short;
  }

  // The processes that stand-ins wrote into the temporary folder; every one seen is ended at the
  // test's end, also when the folder has gone meanwhile, unless it has ended already.
  std::vector<test::ProcessMark> StandIns() {
    std::vector<test::ProcessMark> marks;
    std::error_code failed;
    for (const platform::FileEntry& entry : platform::list_folder(folder + "temporary\\", failed)) {
      if (entry.name.size() <= 4 || entry.name.substr(entry.name.size() - 4) != ".pid") continue;
      const std::string text = platform::read_file(folder + "temporary\\" + entry.name, failed);
      test::ProcessMark mark;
      if (!failed && test::parse_process_mark(text, mark)) marks.push_back(mark);
    }
    std::lock_guard<std::mutex> hold(seen_lock_);
    for (const test::ProcessMark& mark : marks)
      if (std::find(seen_.begin(), seen_.end(), mark) == seen_.end()) seen_.push_back(mark);
    return marks;
  }

  static constexpr std::pair<const char*, const char*> kAlbums[] = {
      {"Best Of", "Best.Of.m3u"},
      {"Hits", "Hits.m3u"},
      {"R&B Hits", "R&B Hits.m3u"},
  };

  std::string media;
  unsigned short port = 0;
  std::mutex seen_lock_;
  std::vector<test::ProcessMark> seen_;
  // Handled wherever this thread handles its messages, inside a job's wait too.
  platform::MessageWindow rounds_{[](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 0; }};
};

TEST_F(ZipJobTest, AJobRunsKofterAndTheSessionWaitsUntilItEndsThenGetsItsLinkOnce) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  Browser user = NewBrowser(port);
  // The zip command's page has no footer, only the closing tags.
  EXPECT_EQ(user.Get("/a?zip=" + IndexOf("Best.Of.m3u")).body, ZipWait("Best") + kClosingTags);
  EXPECT_EQ(user.Get("/a?act=spl").body, ZipWait("Best")) << "held at the gate";

  const std::string ready = ReadyPage(user);
  std::int64_t hundredths = 0;
  std::string size;
  FileSizeText(folder + "temporary\\Best.zip", hundredths, size);
  EXPECT_NE(size, "");
  EXPECT_EQ(ready, ZipReady("Best.zip", "Best.zip", size));
  EXPECT_EQ(user.Get("/").body, HomePage()) << "once: the session waits no more";

  const std::string archive = ReadFile(folder + "temporary\\Best.zip");
  test::HttpReply download = user.Get("/download/Best.zip");
  EXPECT_EQ(download.status, 200);
  EXPECT_EQ(download.body, archive);
  EXPECT_EQ(download.body.substr(0, 2), "PK");
  EXPECT_FALSE(platform::file_exists(folder + "temporary\\Best.zip")) << "served once, then deleted";
  EXPECT_EQ(user.Get("/download/Best.zip").body, kInvalidDownload + kFooter + kClosingTags);
}

TEST_F(ZipJobTest, JobsAskedForTogetherKeepTheirOwnAlbumsAndEachSessionItsOwnRecord) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  Browser first = NewBrowser(port), second = NewBrowser(port);
  // Both ask before the user-interface thread has taken up either job.
  EXPECT_EQ(first.Get("/a?zip=" + IndexOf("Hits.m3u")).body, ZipWait("Hits") + kClosingTags);
  EXPECT_EQ(second.Get("/a?zip=" + IndexOf("R&B Hits.m3u")).body, ZipWait("R&amp;B Hits") + kClosingTags);
  EXPECT_EQ(first.Get("/").body, ZipWait("Hits"));
  EXPECT_EQ(second.Get("/").body, ZipWait("R&amp;B Hits"));

  const std::string first_page = ReadyPage(first), second_page = ReadyPage(second);
  EXPECT_NE(first_page.find("<a href=\"/download/Hits.zip\">Hits.zip</a>"), std::string::npos) << first_page;
  EXPECT_NE(second_page.find("<a href=\"/download/R%26B%20Hits.zip\">R&amp;B Hits.zip</a>"), std::string::npos)
      << second_page;
  EXPECT_EQ(first.Get("/download/Hits.zip").status, 200);
  test::HttpReply other = second.Get("/download/R%26B%20Hits.zip");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body.substr(0, 2), "PK");
}

TEST_F(ZipJobTest, AKofterThatNeverMakesItsLockFileEndsTheJobAtTheFirstWaitsLimit) {
  InstallKofter(TARVEL_KOFTER_STAND_IN, "silent");
  Browser user = NewBrowser(port);
  user.Get("/a?zip=" + IndexOf("Hits.m3u"));
  std::chrono::steady_clock::time_point full;
  std::future<bool> ran_short = std::async(std::launch::async, [&] { return RunOutTheMinute(full); });
  const std::string ready = ReadyPage(user);
  const auto seen = std::chrono::steady_clock::now();
  EXPECT_TRUE(ran_short.get()) << "not before its minute";
  EXPECT_LT(seen - full, 20s) << "at its minute";
  // No archive: the session is told so, and nothing is there to take.
  EXPECT_EQ(ready, ZipFailed("Hits"));
  EXPECT_EQ(user.Get("/download/Hits.zip").body, kInvalidDownload + kFooter + kClosingTags);
  for (const test::ProcessMark& mark : StandIns()) EXPECT_FALSE(test::process_runs(mark)) << "ended with its job";
}

TEST_F(ZipJobTest, AKofterKilledMidRunEndsTheJobThoughItsLockFileStays) {
  InstallKofter(TARVEL_KOFTER_STAND_IN, "hold");
  Browser user = NewBrowser(port);
  user.Get("/a?zip=" + IndexOf("Hits.m3u"));
  // The job's wait holds this thread, so the kill comes from another one.
  std::thread killer([this] {
    test::eventually([this] { return !StandIns().empty(); }, 30s);
    for (const test::ProcessMark& mark : StandIns()) test::end_process(mark);
  });
  const std::string ready = ReadyPage(user);
  killer.join();
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\Hits.lck"));
  EXPECT_EQ(ready, ZipFailed("Hits"));
}

TEST_F(ZipJobTest, AKofterGoneWhenTheJobRunsEndsItAtOnce) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  Browser user = NewBrowser(port);
  user.Get("/a?zip=" + IndexOf("Hits.m3u"));
  std::filesystem::remove(test::native(folder + "Kofter.exe"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadyPage(user), ZipFailed("Hits"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(ZipJobTest, AQuitWhileAJobWaitsCutsTheJobShortAndEndsItsKofter) {
  InstallKofter(TARVEL_KOFTER_STAND_IN, "hold");
  Browser user = NewBrowser(port);
  user.Get("/a?zip=" + IndexOf("Hits.m3u"));
  // The player's quit arrives as one of its own messages, handled inside the job's wait, and frees the
  // form there.
  platform::MessageWindow player([this](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    if (message == platform::kWmUser + 7) form.reset();
    return 0;
  });
  std::thread quitter([this, &player] {
    test::eventually([this] { return !StandIns().empty(); }, 30s);
    (void)platform::post_message(player.handle(), platform::kWmUser + 7, 0, 0);
  });
  const auto start = std::chrono::steady_clock::now();
  const bool quit = RunJobsUntil([this] { return !form; }, 60s);
  quitter.join();
  EXPECT_TRUE(quit);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  // Its Kofter went with it, so nothing could take the temporary folder's files from the clean-up.
  ASSERT_FALSE(seen_.empty());
  for (const test::ProcessMark& mark : seen_) EXPECT_FALSE(test::process_runs(mark)) << mark.id;
  EXPECT_FALSE(platform::directory_exists(folder + "temporary\\"));
}

TEST_F(ZipJobTest, AFailureOfAnotherWindowsHandlerDuringAWaitLeavesTheJobsRunning) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  platform::MessageWindow other([](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    if (message == platform::kWmUser + 9) throw std::runtime_error("not the job's");
    return 0;
  });
  Browser user = NewBrowser(port);
  user.Get("/a?zip=" + IndexOf("Hits.m3u"));
  // Handled inside the job's wait, which comes first in the queue.
  ASSERT_FALSE(platform::post_message(other.handle(), platform::kWmUser + 9, 0, 0));
  EXPECT_NE(ReadyPage(user).find("Hits.zip"), std::string::npos);
  user.Get("/a?zip=" + IndexOf("R&B Hits.m3u"));
  EXPECT_NE(ReadyPage(user).find("R&amp;B Hits.zip"), std::string::npos) << "a later job still runs";
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\R&B Hits.zip"));
}

// Memory that runs short as a job starts (its paths, its start record, Kofter's list) ends that job as
// one whose Kofter made nothing, in the loop that runs the jobs: the next one runs, at once.
TEST_F(ZipJobTest, AJobWhoseStartFailsEndsAsOneThatMadeNothingAndTheNextRuns) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  Browser first = NewBrowser(port), second = NewBrowser(port);
  first.Get("/a?zip=" + IndexOf("Hits.m3u"));
  second.Get("/a?zip=" + IndexOf("R&B Hits.m3u"));
  test::fail_next_allocation(0, test::AllocatingThread::this_one);
  try {
    state->ZipJobRunner.WMZipJob();  // as the form's window runs it
  } catch (...) {
    ADD_FAILURE() << "the failure left the loop of the jobs";
  }
  EXPECT_FALSE(test::allocation_failure_pending());
  EXPECT_EQ(first.Get("/").body, ZipFailed("Hits"));
  EXPECT_NE(ReadyPage(second, 20s).find("R&amp;B Hits.zip"), std::string::npos) << "the queue went on";
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\R&B Hits.zip"));
  EXPECT_FALSE(platform::file_exists(folder + "temporary\\Hits.zip"));
}

// A zip request that cannot hand its job to the player's thread (the form's window is gone) takes the
// job back: its session is shown what a job that made nothing shows, and the next job runs as any.
TEST_F(ZipJobTest, AJobThatCannotBePostedIsWithdrawnAndTheNextRuns) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  platform::WindowHandle gone = nullptr;
  {
    platform::MessageWindow window([](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 0; });
    gone = window.handle();
  }
  platform::HttpResponse refused;
  DispatchRequest(*state, gone, Request("s", "/a", "zip=" + IndexOf("Hits.m3u")), refused);
  EXPECT_EQ(refused.content_text, ZipWait("Hits") + kClosingTags);
  EXPECT_EQ(Dispatch(Request("s", "/")).content_text, ZipFailed("Hits")) << "no wait for ever";
  EXPECT_EQ(Dispatch(Request("s", "/a", "zip=" + IndexOf("Hits.m3u"))).content_text, ZipWait("Hits") + kClosingTags);
  std::string page;
  EXPECT_TRUE(RunJobsUntil([&] {
    page = Dispatch(Request("s", "/")).content_text;
    return page.find("Please wait") == std::string::npos;
  }));
  EXPECT_NE(page.find("/download/Hits.zip"), std::string::npos) << page;
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\Hits.zip"));
}

TEST_F(ZipJobTest, NoJobForAnIndexOutsideTheList) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  Browser user = NewBrowser(port);
  for (const char* target : {"/a?zip=999", "/a?zipl=-1", "/a?zip=3"}) {
    EXPECT_EQ(user.Get(target).body, kPlainHead + kClosingTags) << target;
    EXPECT_EQ(user.Get("/").body, HomePage()) << target << ": no wait";
  }
  platform::process_messages();
  EXPECT_FALSE(platform::directory_exists(folder + "temporary\\")) << "no Kofter ran";
}

// A zip that cannot work is neither offered on the album page nor started when asked for, and both
// pages say why; nothing comes into the temporary folder.
TEST_F(ZipJobTest, AZipThatCannotWorkIsNeitherOfferedNorStartedAndThePageSaysWhy) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  const std::string no_name = "its playlist's name gives the zip file no name";
  const std::string characters =
      "its name or the name of its folder holds a character that a zip file's name cannot hold";
  const std::string reserved = "its name is reserved for a device by the file system";
  const std::string too_large = "it holds 4 GB or more, more than a zip file can hold";
  const struct {
    std::string folder, playlist, album, why;
  } cases[] = {
      {"Hidden", ".hidden.m3u", "", no_name},
      {"Large", "Large.m3u", "Large", too_large},
#ifndef _WIN32
      // Names that only POSIX folders can hold.
      {"Asking", "What?.m3u", "What?", characters},
      {"Say \"Hi\"", "Say.m3u", "Say", characters},
      {"Quote", "a\" output=\"x.m3u", "a&quot; output=&quot;x", characters},
      {"Tab", "Tab\tName.m3u", "Tab\tName", characters},
      {"Control\x01", "Control.m3u", "Control", characters},
      {"Device 1", "CON.m3u", "CON", reserved},
      {"Device 2", "nul.m3u", "nul", reserved},
      {"Device 3", "com1.Live.m3u", "com1", reserved},
      {"Device 4", "LPT1.m3u", "LPT1", reserved},
#endif
  };
  for (const auto& c : cases) {
    std::filesystem::create_directories(test::native(media + c.folder + "\\"));
    WriteFile(media + c.folder + "\\" + c.playlist, "#EXTM3U\r\n");
  }
  // Sparse: 4 GiB that take no room.
  for (const char* track : {"\\a.mp3", "\\b.mp3"}) {
    WriteFile(media + "Large" + track, "");
    std::filesystem::resize_file(test::native(media + "Large" + track), std::uintmax_t{2} << 30);
  }
  state->MediaDatabase.RebuildDatabase();
  Browser user = NewBrowser(port);
  for (const auto& c : cases) {
    const std::string refused = ZipRefused(c.album, c.why);
    const std::string album_page = user.Get("/a?v=" + IndexOf(c.playlist)).body;
    EXPECT_NE(album_page.find("</strong><br><BR>" + refused), std::string::npos) << c.playlist << ": " << album_page;
    EXPECT_EQ(album_page.find("Zip and download"), std::string::npos) << c.playlist;
    const std::string page = user.Get("/a?zip=" + IndexOf(c.playlist)).body;
    EXPECT_NE(page.find(refused), std::string::npos) << c.playlist << ": " << page;
    EXPECT_EQ(page.find("Please wait"), std::string::npos) << c.playlist;
    EXPECT_EQ(user.Get("/").body.find("Please wait"), std::string::npos) << c.playlist << ": no job";
  }
  platform::process_messages();
  EXPECT_TRUE(TemporaryFiles().empty()) << "no Kofter ran";
}

#ifndef _WIN32
// The database keeps an album's folder; replaced by a link after the scan (the album's own folder, or
// one above it inside the media folder), it would lead Kofter elsewhere.
TEST_F(ZipJobTest, AnAlbumFolderSwappedForALinkAfterTheScanIsNotPacked) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  const std::string outside = folder + "outside\\";
  for (const std::string& album : {media + "Swapped\\", media + "Above\\Below\\", outside + "Swapped\\",
                                   outside + "Above\\Below\\"}) {
    std::filesystem::create_directories(test::native(album));
    WriteFile(album + (album.find("Below") != std::string::npos ? "Below.m3u" : "Swapped.m3u"), "#EXTM3U\r\n");
  }
  WriteFile(outside + "Swapped\\secret.mp3", "secret");
  WriteFile(outside + "Above\\Below\\secret.mp3", "secret");
  state->MediaDatabase.RebuildDatabase();
  for (const char* swapped : {"Swapped", "Above"}) {
    std::filesystem::rename(test::native(media + swapped), test::native(folder + "was " + swapped));
    std::filesystem::create_directory_symlink(test::native(outside + swapped), test::native(media + swapped));
  }
  Browser user = NewBrowser(port);
  for (const char* playlist : {"Swapped.m3u", "Below.m3u"}) {
    const std::string album = std::string(playlist).substr(0, std::string(playlist).find('.'));
    const std::string refused = ZipRefused(album, "its folder has been replaced by a link to another place");
    EXPECT_NE(user.Get("/a?v=" + IndexOf(playlist)).body.find(refused), std::string::npos) << playlist;
    EXPECT_NE(user.Get("/a?zip=" + IndexOf(playlist)).body.find(refused), std::string::npos) << playlist;
    EXPECT_EQ(user.Get("/").body.find("Please wait"), std::string::npos) << playlist;
  }
  platform::process_messages();
  EXPECT_TRUE(TemporaryFiles().empty());
}
#endif

// A Kofter that shows no sign of progress (here it holds its lock file and does nothing) is ended
// with its job, and the job after it runs.
TEST_F(ZipJobTest, AKofterThatMakesNoProgressIsEndedWithItsJobAndTheQueueGoesOn) {
  InstallKofter(TARVEL_KOFTER_STAND_IN, "hold", "Hits");
  Browser first = NewBrowser(port), second = NewBrowser(port);
  first.Get("/a?zip=" + IndexOf("Hits.m3u"));
  second.Get("/a?zip=" + IndexOf("R&B Hits.m3u"));
  std::chrono::steady_clock::time_point full;
  std::future<bool> ran_short = std::async(std::launch::async, [&] { return RunOutTheMinute(full); });
  EXPECT_EQ(ReadyPage(first), ZipFailed("Hits"));
  const auto seen = std::chrono::steady_clock::now();
  EXPECT_TRUE(ran_short.get()) << "not before its minute";
  EXPECT_LT(seen - full, 20s) << "at its minute";
  ASSERT_FALSE(StandIns().empty());
  for (const test::ProcessMark& mark : StandIns()) EXPECT_FALSE(test::process_runs(mark)) << "ended with its job";
  EXPECT_NE(ReadyPage(second).find("/download/R%26B%20Hits.zip"), std::string::npos) << "the queue went on";
}

// A Kofter that keeps touching its lock file is not ended, however long it takes in all: here its
// minutes pass on the plug-in's clock, each a second short of the limit after the touch before.
TEST_F(ZipJobTest, AKofterThatKeepsTouchingItsLockFileIsNotEndedHoweverLongItTakes) {
  const std::string go = folder + "go";
  test::set_environment("TARVEL_KOFTER_STAND_IN_GO", go);
  InstallKofter(TARVEL_KOFTER_STAND_IN, "touching");
  Browser user = NewBrowser(port);
  user.Get("/a?zip=" + IndexOf("Hits.m3u"));
  const std::string lock = folder + "temporary\\Hits.lck";
  std::future<bool> ran = std::async(std::launch::async, [&] {
    std::vector<test::ProcessMark> stand_ins;
    bool running = test::eventually([&] { return !(stand_ins = StandIns()).empty(); }, 30s) && WaitLooked();
    for (int minute = 0; running && minute < 3; ++minute) {
      Advance(kKofterSignLimit - 1s);
      std::error_code absent;
      const std::uint64_t before = platform::file_write_time(lock, absent);
      running = test::eventually([&] { return platform::file_write_time(lock, absent) != before; }, 20s) &&
                WaitLooked();
      for (const test::ProcessMark& mark : stand_ins) running = running && test::process_runs(mark);
    }
    WriteFile(go, "");
    return running;
  });
  const std::string ready = ReadyPage(user);
  EXPECT_TRUE(ran.get()) << "it ran on through three minutes of touches";
  EXPECT_NE(ready.find("/download/Hits.zip"), std::string::npos) << ready;
}

// Two users zip one album. A has been shown the ready page; B's job runs and ends while B's page does
// not ask (a background tab, a closed lid). A downloads it whole; B's archive stays for B.
TEST_F(ZipJobTest, AnotherUsersDownloadLeavesTheArchiveMadeForYou) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  Browser a = NewBrowser(port), b = NewBrowser(port);
  a.Get("/a?zip=" + IndexOf("Hits.m3u"));
  ASSERT_NE(ReadyPage(a).find("/download/Hits.zip"), std::string::npos);
  const std::string archive = folder + "temporary\\Hits.zip";
  std::error_code unread;
  const std::uint64_t made_for_a = platform::file_write_time(archive, unread);
  EXPECT_EQ(b.Get("/a?zip=" + IndexOf("Hits.m3u")).body, ZipWait("Hits") + kClosingTags);
  // Seen between two rounds of messages, B's job has ended: it runs inside one.
  ASSERT_TRUE(RunJobsUntil([&] {
    std::error_code absent;
    return platform::file_write_time(archive, absent) != made_for_a && !absent &&
           !platform::file_exists(folder + "temporary\\Hits.lck");
  }));
  const test::HttpReply taken = a.Get("/download/Hits.zip");
  EXPECT_EQ(taken.status, 200);
  EXPECT_EQ(taken.body.substr(0, 2), "PK");
  EXPECT_TRUE(platform::file_exists(archive)) << "B has not been shown it";
  EXPECT_NE(b.Get("/").body.find("/download/Hits.zip"), std::string::npos);
  const test::HttpReply own = b.Get("/download/Hits.zip");
  EXPECT_EQ(own.body, taken.body);
  EXPECT_FALSE(platform::file_exists(archive));
}

// One user zips 24 albums and downloads none: only the archives it may take, its newest 16, stay; a
// log-out takes them all.
TEST_F(ZipJobTest, ArchivesThatNobodyMayTakeAreDeletedAtOnce) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  for (int i = 0; i < 24; ++i) {
    const std::string album = media + "Album " + std::to_string(i) + "\\";
    std::filesystem::create_directories(test::native(album));
    WriteFile(album + "Album " + std::to_string(i) + ".m3u", "#EXTM3U\r\n");
    WriteFile(album + "01.mp3", "track");
  }
  state->MediaDatabase.RebuildDatabase();
  ReplaceUsers({"bob pw (USER)"});
  Browser user = NewBrowser(port);
  user.Get("/login?uname=bob&pword=pw");
  for (int i = 0; i < 24; ++i) {
    user.Get("/a?zip=" + IndexOf("Album " + std::to_string(i) + ".m3u"));
    ASSERT_NE(ReadyPage(user).find("Your zip file is ready"), std::string::npos) << i;
    EXPECT_LE(TemporaryFiles().size(), kDownloadsKept) << i;
  }
  EXPECT_EQ(TemporaryFiles().size(), kDownloadsKept);
  user.Get("/?act=logout");
  EXPECT_TRUE(TemporaryFiles().empty());
  ReplaceUsers({});
}

// Without users everybody may zip, and every request without a cookie is a session of its own.
TEST_F(ZipJobTest, CookielessZipRequestsQueueAtMostTheLimitAndTheirJobsEndWithoutTheirSessions) {
  InstallKofter(TARVEL_KOFTER_PROGRAM);
  const std::string zip = "/a?zip=" + IndexOf("R&B Hits.m3u");
  for (std::size_t i = 0; i < kZipJobLimit; ++i) EXPECT_EQ(test::http_get(port, zip).body, ZipWait("R&amp;B Hits") + kClosingTags);
  const std::string full = HomeMenu(SnapshotOf("anyone")) +
                           "<h2>Zip Queue Full.</h2><b><em>Tarvel</em></b> is creating as many zip files as it can at "
                           "the moment. The zip for <strong>R&amp;B Hits</strong> was not started. Please try again in "
                           "a few minutes.<br><br>" +
                           CountLine("3") + kFooter + kClosingTags;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(test::http_get(port, zip).body, full);

  // The server ends every session, and with it every session's record; the jobs run all the same, and
  // once they have ended the queue takes new ones again.
  form->StopServer();
  const unsigned short again = StartServer();
  EXPECT_EQ(test::http_get(again, zip).body, full);
  EXPECT_TRUE(RunJobsUntil([&] { return test::http_get(again, zip).body == ZipWait("R&amp;B Hits") + kClosingTags; }));
}

// Archives put straight into the temporary folder, as a finished job leaves them, and the dispatcher's
// answers to sessions that were shown their links.
class DownloadTest : public ZipJobTest {
 protected:
  void Archive(const std::string& name, const std::string& bytes = "PK archive") {
    std::filesystem::create_directories(test::native(folder + "temporary\\"));
    WriteFile(folder + "temporary\\" + name, bytes);
  }
  // The session may take these archives, as the ready pages of its jobs leave it: each job is asked
  // for, run (as one whose Kofter made its archive: the test puts the archives there) and shown.
  void Allow(const std::string& session, const std::vector<std::string>& names) {
    Session(session);
    for (const std::string& name : names) {
      std::shared_ptr<const TZipJob> job = std::make_shared<const TZipJob>(TZipJob{name.substr(0, name.size() - 4), media});
      ASSERT_EQ(state->Archives.Add(session, job), TZipAdded::Added) << name;
      ASSERT_EQ(state->Archives.StartNextJob(), job) << name;
      state->Archives.EndJob(job, true);
      TZipRecord shown;
      ASSERT_EQ(state->Archives.PassGate(session, shown), TZipGate::Ready) << name;
    }
  }
  // A browser whose session was shown the link to Best.zip by the ready page of its own zip job, as a
  // user meets it; the test puts the archive it wants there after.
  Browser ShownBest() {
    InstallKofter(TARVEL_KOFTER_PROGRAM);
    Browser browser = NewBrowser(port);
    browser.Get("/a?zip=" + IndexOf("Best.Of.m3u"));
    EXPECT_NE(ReadyPage(browser).find("/download/Best.zip"), std::string::npos) << "the ready page";
    return browser;
  }
  // The answer to a request of the session (an administrator: no users are configured), as sent.
  test::HttpReply Get(const std::string& session, const std::string& target, const std::string& method = "GET") {
    const std::size_t query = target.find('?');
    return Sent(Dispatch(Request(session, target.substr(0, query), query == std::string::npos ? "" : target.substr(query + 1),
                                 method)),
                method == "HEAD");
  }
};

TEST_F(DownloadTest, TheDecodedNameMustNameAFileDirectlyInTheTemporaryFolder) {
  const struct {
    const char* target;
    const char* served;  // the file served, or null for the invalid-download page
  } cases[] = {
      {"/download/Best.zip", "Best.zip"},
      {"/download/Best%20Of.zip", "Best Of.zip"},
      {"/download/R%26B%20Hits.zip", "R&B Hits.zip"},
      {"/download/100%25%20Live.zip", "100% Live.zip"},
      {"/downloads/download/Best.zip", "Best.zip"},
      {"/download/Best.zip", nullptr},  // used up
      {"/Download/Hits.zip", nullptr},  // the prefix is looked for in its exact case
      {"/download/", nullptr},
      {"/download/.", nullptr},
      {"/download/%2E%2E", nullptr},
      {"/download/..%5CTarvel.ini", nullptr},
      {"/download/..%2FTarvel.ini", nullptr},
      {"/download/sub/x.zip", nullptr},
      {"/download/sub%5Cx.zip", nullptr},
      {"/download/Z:%5CTarvel.ini", nullptr},
      {"/download/missing.zip", nullptr},
      {"/download/NUL", nullptr},  // devices on Windows, whatever follows their name
      {"/download/con.zip", nullptr},
      {"/download/Lpt1.zip", nullptr},
      {"/download/nul%20.zip", nullptr},
  };
  const std::vector<std::string> devices = {"NUL", "con.zip", "Lpt1.zip", "nul .zip"};
  for (const char* name : {"Best.zip", "Best Of.zip", "R&B Hits.zip", "100% Live.zip", "Hits.zip"}) Archive(name, name);
#ifndef _WIN32
  // Plain files here: only their names refuse them.
  for (const std::string& name : devices) Archive(name, name);
#endif
  std::filesystem::create_directories(test::native(folder + "temporary\\sub\\"));
  Archive("sub\\x.zip");
  WriteFile(folder + "Tarvel.ini", "[Config]");
  for (const auto& c : cases) {
    if (std::string(c.target) == "/downloads/download/Best.zip") Archive("Best.zip", "Best.zip");
    // The session may take every name asked for, so what refuses one is the name alone.
    const std::string target = c.target;
    const std::size_t at = target.find("/download/");
    const std::string name = at == std::string::npos ? "" : platform::percent_decode(target.substr(at + 10), false);
    Allow("s", {"Hits.zip"});
    if (name.size() > 4) Allow("s", {name});
    const test::HttpReply reply = Get("s", c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    if (c.served) {
      EXPECT_EQ(reply.body, c.served) << c.target;
      EXPECT_FALSE(platform::file_exists(folder + "temporary\\" + c.served)) << c.target;
    } else {
      EXPECT_EQ(reply.body, kInvalidDownload + kFooter + kClosingTags) << c.target;
    }
  }
  EXPECT_TRUE(platform::file_exists(folder + "Tarvel.ini"));
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\sub\\x.zip"));
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\Hits.zip"));
#ifndef _WIN32
  for (const std::string& name : devices) EXPECT_TRUE(platform::file_exists(folder + "temporary\\" + name)) << name;
#endif
  EXPECT_EQ(DownloadPath(MakeRequest("s", "/download/Best%20Of.zip")), folder + "temporary\\Best Of.zip");
}

// The open stops at a NUL: "ok.zip" NUL ".txt" would take ok.zip under a name of its own. The server
// answers such a path 400 itself; the download's own check stands behind it, shown with the decoded
// path set by hand.
TEST_F(DownloadTest, ANameHoldingANulIsAnInvalidDownloadAndTheArchiveStays) {
  Archive("ok.zip");
  const std::string with_nul("ok.zip\0.txt", 11);
  Allow("owner", {"ok.zip", with_nul});
  Browser browser = NewBrowser(port);
  EXPECT_EQ(browser.Get("/download/ok.zip%00.txt").status, 400);
  const auto holding_nul = [this](const std::string& session_id, const std::string& document) {
    platform::HttpRequest request = Request(session_id, "/download/ok.zip");
    request.document = document;
    return request;
  };
  EXPECT_EQ(DownloadPath(holding_nul("s", "/download/" + with_nul)), "");
  EXPECT_EQ(DownloadPath(holding_nul("s", std::string("/download/ok.zip\0", 17))), "");
  platform::HttpResponse response = Dispatch(holding_nul("owner", "/download/" + with_nul));
  EXPECT_EQ(response.served_file_handle, nullptr);
  EXPECT_EQ(Sent(std::move(response)).body, kInvalidDownload + kFooter + kClosingTags);
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\ok.zip"));
  EXPECT_EQ(Get("owner", "/download/ok.zip").body, "PK archive");
}

TEST_F(DownloadTest, AnArchiveIsOnlyForTheSessionsShownItsLinkAndStaysForThem) {
  Archive("Best.zip", "PK best");
  Allow("owner", {"Best.zip"});
  Allow("sharer", {"Best.zip"});
  for (const char* stranger : {"other", "new"}) {
    EXPECT_EQ(Get(stranger, "/download/Best.zip").body, kInvalidDownload + kFooter + kClosingTags);
    EXPECT_EQ(Get(stranger, "/download/Best.zip", "HEAD").status, 200);
    EXPECT_TRUE(platform::file_exists(folder + "temporary\\Best.zip")) << "kept for its sessions";
  }
  // A session whose log-in no users line vouches for any more is a guest, and guests download nothing.
  ReplaceUsers({"bob pw (USER)"});
  EXPECT_EQ(Get("owner", "/download/Best.zip").body, kInvalidDownload + kFooter + kClosingTags);
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\Best.zip"));
  ReplaceUsers({});
  EXPECT_EQ(Get("owner", "/download/Best.zip").body, "PK best");
  EXPECT_FALSE(platform::file_exists(folder + "temporary\\Best.zip"));
  // Taken: a job that makes the name again makes an archive the sharer did not ask for.
  Archive("Best.zip", "PK again");
  EXPECT_EQ(Get("sharer", "/download/Best.zip").body, kInvalidDownload + kFooter + kClosingTags);
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\Best.zip"));
  // A ready page that showed the name again while a download was on its way gives that session the
  // archive made since; the download uses up what it sent and leaves the new one to it.
  Allow("owner", {"Best.zip"});
  platform::HttpResponse sending = Dispatch(Request("owner", "/download/Best.zip"));
  ASSERT_NE(sending.served_file_handle, nullptr);
  Allow("sharer", {"Best.zip"});
  EXPECT_EQ(Sent(std::move(sending)).body, "PK again");
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\Best.zip"));
  EXPECT_EQ(Get("owner", "/download/Best.zip").body, kInvalidDownload + kFooter + kClosingTags);
  EXPECT_EQ(Get("sharer", "/download/Best.zip").body, "PK again");
  EXPECT_FALSE(platform::file_exists(folder + "temporary\\Best.zip"));
}

#ifndef _WIN32
// A pipe would hold the open, and the worker with it, until somebody wrote to it.
TEST_F(DownloadTest, APipeInTheArchivesPlaceIsAnInvalidDownloadAtOnce) {
  Browser browser = ShownBest();
  std::filesystem::remove(test::native(folder + "temporary\\Best.zip"));
  std::chrono::steady_clock::duration took{};
  const test::HttpReply reply = GetServedByPipe(browser, "/download/Best.zip", folder + "temporary\\Best.zip", took);
  EXPECT_EQ(reply.body, kInvalidDownload + kFooter + kClosingTags);
  EXPECT_LT(took, 3s);
  EXPECT_TRUE(std::filesystem::is_fifo(test::native(folder + "temporary\\Best.zip"))) << "left as it was";
}
#endif

// A download manager or a link checker asks with HEAD first: that sends nothing of the archive.
TEST_F(DownloadTest, AHeadRequestLeavesTheArchive) {
  Archive("Best.zip", "PK0123456789");
  Allow("s", {"Best.zip"});
  platform::HttpResponse head = Dispatch(Request("s", "/download/Best.zip", "", "HEAD"));
  EXPECT_EQ(head.status, 200);
  ASSERT_NE(head.served_file_handle, nullptr);
  std::error_code failed;
  EXPECT_EQ(head.served_file_handle->size(failed), 12);
  EXPECT_EQ(Sent(std::move(head), true).body, "");
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\Best.zip"));
  EXPECT_EQ(Get("s", "/download/Best.zip").body, "PK0123456789");
  EXPECT_FALSE(platform::file_exists(folder + "temporary\\Best.zip"));
}

// Through the server: HEAD answers the archive's length, and the GET after it gets the archive.
TEST_F(DownloadTest, HeadThenGetGetsTheArchive) {
  Browser browser = ShownBest();
  Archive("Best.zip", "PK head then get");
  const test::HttpReply head = browser.Call("HEAD", "/download/Best.zip");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "16");
  EXPECT_EQ(browser.Get("/download/Best.zip").body, "PK head then get");
  EXPECT_TRUE(test::eventually([&] { return !platform::file_exists(folder + "temporary\\Best.zip"); }));
}

TEST_F(DownloadTest, TwoRequestsForOneArchiveAtOnceGiveOneDownloadAndTheArchiveGoesAfterItsAnswer) {
  Archive("Best.zip", "PK best");
  Allow("s", {"Best.zip"});
  // The other request, of the same session, comes while the first one's answer is still on its way.
  platform::HttpResponse first = Dispatch(Request("s", "/download/Best.zip"));
  ASSERT_NE(first.served_file_handle, nullptr);
  EXPECT_EQ(Get("s", "/download/Best.zip").body, kInvalidDownload + kFooter + kClosingTags);
  EXPECT_TRUE(platform::file_exists(folder + "temporary\\Best.zip")) << "not deleted before its answer is out";
  EXPECT_EQ(Sent(std::move(first)).body, "PK best");
  EXPECT_FALSE(platform::file_exists(folder + "temporary\\Best.zip"));
}

// A browser whose download breaks off (a cancel, a dropped network, a laptop's lid): the archive and
// the session's right to it stay, and the same link, asked again by the same session, sends it whole;
// then it goes. Until the server has heard of the break, the download is still on its way, and the
// second request is told the download is invalid.
TEST_F(DownloadTest, ADownloadBrokenOffKeepsTheArchiveForItsSessionUntilItGoesOutWhole) {
  Browser browser = ShownBest();
  std::string bytes(32 << 20, '\0');  // more than the connection's buffers hold
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  Archive("Best.zip", bytes);
  const test::StreamedReply broken = test::streamed_get(port, "/download/Best.zip", {}, false, browser.cookie, 1 << 20);
  EXPECT_EQ(broken.head.find("HTTP/1.1 200"), 0u) << broken.head;
  EXPECT_LT(broken.body_bytes, bytes.size());
  test::StreamedReply whole;
  EXPECT_TRUE(test::eventually([&] {
    EXPECT_TRUE(platform::file_exists(folder + "temporary\\Best.zip")) << "kept";
    whole = test::streamed_get(port, "/download/Best.zip", {}, true, browser.cookie);
    return whole.body_bytes == bytes.size();
  }, 30s)) << whole.body_start;
  EXPECT_TRUE(whole.body == bytes);
  EXPECT_TRUE(test::eventually([&] { return !platform::file_exists(folder + "temporary\\Best.zip"); }));
  EXPECT_EQ(browser.Get("/download/Best.zip").body, kInvalidDownload + kFooter + kClosingTags);
}

// Closing the configuration dialog restarts the server, which cuts every answer still on its way and
// ends every session: the archive stays while its answer is cut, then goes with the session that
// alone could take it.
TEST_F(DownloadTest, AServerStopDuringADownloadEndsItsSessionAndItsArchive) {
  Browser browser = ShownBest();
  Archive("Best.zip", std::string(32 << 20, 'z'));
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket reader(io);
  reader.open(boost::asio::ip::tcp::v4());
  reader.set_option(boost::asio::socket_base::receive_buffer_size(16 * 1024));
  reader.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  boost::asio::write(reader, boost::asio::buffer("GET /download/Best.zip HTTP/1.1\r\nHost: x\r\nCookie: IDHTTPSESSIONID=" +
                                                 browser.cookie + "\r\n\r\n"));
  std::string head;
  boost::asio::read_until(reader, boost::asio::dynamic_buffer(head), "\r\n\r\n");
  EXPECT_EQ(head.find("HTTP/1.1 200"), 0u) << head;
  form->StopServer();  // the reader has taken the head and little more: the answer is on its way
  EXPECT_FALSE(platform::file_exists(folder + "temporary\\Best.zip")) << "nobody may take it any more";
}

// Two windows of one session: the request of one waits for the daisy chain's log-in while the other
// window gets the ready page and downloads the archive. The waiting request then finds the session as
// it is by then, with no job to show, and neither shows the link again (which let the session take
// the archive twice, or take a later one under the name) nor keeps the archive from going.
TEST_F(DownloadTest, ARequestThatWaitedForTheDaisyChainSeesTheSessionAsItIsNow) {
  for (const bool while_sent : {false, true}) {
    std::promise<void> answer_login;
    std::shared_future<void> login_answered = answer_login.get_future().share();
    test::ScriptedServer chained([login_answered](test::Conversation& client) {
      const std::string request = client.read_until("\r\n\r\n");
      if (request.rfind("GET /login", 0) == 0) login_answered.wait_for(10s);
      client.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    const std::string session = while_sent ? "sent" : "after";
    Session(session);
    std::shared_ptr<const TZipJob> job = std::make_shared<const TZipJob>(TZipJob{"Best", media});
    ASSERT_EQ(state->Archives.Add(session, job), TZipAdded::Added);
    ASSERT_EQ(state->Archives.StartNextJob(), job);
    Archive("Best.zip", "PK best");
    state->Archives.EndJob(job, true);

    TSettingsValues values = Settings();
    const TSettingsValues plain = values;
    values.EnableDaisy = true;
    values.DaisyHost = "127.0.0.1";
    values.DaisyPort = chained.port();
    values.Username = "admin";
    values.Password = "pw";
    ReplaceSettings(values);
    const platform::HttpRequest other_window = Request(session, "/");
    std::future<platform::HttpResponse> waiting =
        std::async(std::launch::async, [&] { return Dispatch(other_window); });
    ASSERT_TRUE(test::eventually([&] { return chained.received().find("GET /login") != std::string::npos; }));
    ReplaceSettings(plain);  // the other window's requests go straight on

    EXPECT_NE(Dispatch(Request(session, "/")).content_text.find("/download/Best.zip"), std::string::npos);
    platform::HttpResponse sending = Dispatch(Request(session, "/download/Best.zip"));
    ASSERT_NE(sending.served_file_handle, nullptr);
    if (!while_sent) {
      EXPECT_EQ(Sent(std::move(sending)).body, "PK best");
    }
    answer_login.set_value();
    const std::string page = waiting.get().content_text;
    EXPECT_EQ(page.find("Your zip file is ready"), std::string::npos) << session << ": " << page;
    if (while_sent) {
      EXPECT_EQ(Sent(std::move(sending)).body, "PK best");
    }
    EXPECT_FALSE(platform::file_exists(folder + "temporary\\Best.zip")) << session;
    Archive("Best.zip", "PK made again");
    EXPECT_EQ(Get(session, "/download/Best.zip").body, kInvalidDownload + kFooter + kClosingTags) << session;
  }
}

// Through the server: the archive is sent whole while it is larger than the connection's buffers,
// and goes once its answer is out.
TEST_F(DownloadTest, TheServerSendsTheArchiveWholeAndItGoesAfterItsAnswer) {
  Browser browser = ShownBest();
  const std::string bytes(32 << 20, 'z');  // more than the connection's buffers hold
  Archive("Best.zip", bytes);
  bool present_while_sent = false;
  const test::StreamedReply reply = test::streamed_get(port, "/download/Best.zip", [&] {
    present_while_sent = platform::file_exists(folder + "temporary\\Best.zip");
  }, true, browser.cookie);
  EXPECT_TRUE(present_while_sent);
  EXPECT_EQ(reply.body_bytes, bytes.size());
  EXPECT_TRUE(reply.body == bytes);
  EXPECT_TRUE(test::eventually([&] { return !platform::file_exists(folder + "temporary\\Best.zip"); }));
}

}  // namespace
}  // namespace tarvel::plugin
