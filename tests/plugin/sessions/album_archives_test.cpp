#include "plugin/sessions/album_archives.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/settings/settings.h"
#include "plugin_fixture.h"
#include "tarvel/platform/files.h"

namespace tarvel::plugin {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// The archives of a scratch temporary folder, driven as the zip requests, the player's thread, the
// gate and the downloads drive them.
class AlbumArchivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTempDir(test::make_scratch_folder("archives") + "temporary\\");
    std::filesystem::create_directories(test::native(TempDir()));
  }

  std::shared_ptr<const TZipJob> Add(const std::string& session, const std::string& album = "Best") {
    std::shared_ptr<const TZipJob> job = std::make_shared<const TZipJob>(TZipJob{album, "Z:\\" + album + "\\"});
    EXPECT_EQ(archives.Add(session, job), TZipAdded::Added) << session;
    return job;
  }
  // The player's thread: each queued job runs and ends, having made its archive unless the run says
  // otherwise.
  void RunJobs(const std::function<void(const TZipJob&)>& run = MakeArchive) {
    while (const std::shared_ptr<const TZipJob> job = archives.StartNextJob()) {
      run(*job);
      archives.EndJob(job, Exists(job->ZipFile()));
    }
  }
  TZipGate Gate(const std::string& session) {
    TZipRecord record;
    return archives.PassGate(session, record);
  }
  // The session asks for a job of the album, it runs and makes the archive, and the session is shown
  // its link.
  void Shown(const std::string& session, const std::string& album = "Best", const std::string& bytes = "PK") {
    Add(session, album);
    RunJobs([&](const TZipJob& job) { Make(job.ZipFile(), bytes); });
    ASSERT_EQ(Gate(session), TZipGate::Ready) << session;
  }
  static void Make(const std::string& zip_file, const std::string& bytes = "PK") {
    WriteFile(ArchivePath(zip_file), bytes);
  }
  static void MakeArchive(const TZipJob& job) { Make(job.ZipFile()); }
  static bool Exists(const std::string& zip_file) { return platform::file_exists(ArchivePath(zip_file)); }
  // A whole download by the session: true when it was allowed.
  bool Download(const std::string& session, const std::string& zip_file = "Best.zip") {
    if (!archives.BeginDownload(session, zip_file)) return false;
    archives.EndDownload(zip_file, true);
    return true;
  }

  TAlbumArchives archives;
};

TEST_F(AlbumArchivesTest, AJobsLifeFromItsRequestToItsDownload) {
  const std::shared_ptr<const TZipJob> job = Add("s");
  TZipRecord record;
  EXPECT_EQ(archives.PassGate("s", record), TZipGate::Wait);
  EXPECT_EQ(record.AlbumName, "Best");
  EXPECT_EQ(record.ZipFile, "Best.zip");
  EXPECT_EQ(record.SizeText, "");
  EXPECT_TRUE(archives.HasJob("s"));
  EXPECT_EQ(Gate("other"), TZipGate::None);

  ASSERT_EQ(archives.StartNextJob(), job);
  EXPECT_EQ(archives.StartNextJob(), nullptr) << "one runs at a time";
  EXPECT_EQ(Gate("s"), TZipGate::Wait);
  Make("Best.zip");
  archives.EndJob(job, true);
  EXPECT_TRUE(archives.HasJob("s")) << "until its ready page";
  EXPECT_FALSE(archives.BeginDownload("s", "Best.zip")) << "not shown yet";
  EXPECT_EQ(Gate("s"), TZipGate::Ready);
  EXPECT_EQ(Gate("s"), TZipGate::None) << "once";
  EXPECT_FALSE(archives.HasJob("s"));

  EXPECT_FALSE(archives.BeginDownload("other", "Best.zip")) << "never shown";
  EXPECT_FALSE(archives.BeginDownload("s", "best.zip")) << "the name as the link gave it";
  ASSERT_TRUE(archives.BeginDownload("s", "Best.zip"));
  EXPECT_FALSE(archives.BeginDownload("s", "Best.zip")) << "another request while it is sent";
  EXPECT_TRUE(Exists("Best.zip"));
  archives.EndDownload("Best.zip", true);
  EXPECT_FALSE(Exists("Best.zip"));
  EXPECT_FALSE(archives.BeginDownload("s", "Best.zip")) << "used up";
}

// The player's thread used to let go of a job and mark it ended in two steps; a request of its session
// in between showed the ready page, and the late mark made the job undownloadable. Every step here
// checks the state it comes from: a job is never seen ended before it has ended, and a late or second
// end changes nothing.
TEST_F(AlbumArchivesTest, AJobsEndIsOneStepAndALateEndChangesNothing) {
  const std::shared_ptr<const TZipJob> job = Add("s");
  ASSERT_EQ(archives.StartNextJob(), job);
  Make("Best.zip");
  EXPECT_EQ(Gate("s"), TZipGate::Wait) << "running";
  archives.Withdraw(job);  // a request whose post failed, late: the job runs on
  EXPECT_EQ(Gate("s"), TZipGate::Wait);
  archives.EndJob(job, true);
  EXPECT_EQ(Gate("s"), TZipGate::Ready);
  archives.EndJob(job, true);
  archives.Withdraw(job);
  EXPECT_EQ(Gate("s"), TZipGate::None) << "no second ready page";
  EXPECT_TRUE(Download("s")) << "still the session's to take";
  EXPECT_EQ(archives.StartNextJob(), nullptr);
}

TEST_F(AlbumArchivesTest, AWithdrawnJobNeverRunsAndItsSessionIsShownWhatIsThere) {
  const std::shared_ptr<const TZipJob> job = Add("s");
  const std::shared_ptr<const TZipJob> next = Add("t", "Hits");
  archives.Withdraw(job);
  EXPECT_EQ(Gate("s"), TZipGate::Failed) << "as a job whose Kofter made nothing";
  EXPECT_EQ(archives.StartNextJob(), next);
}

// ZipRunning: of the jobs of one archive, letter case aside, a session waits for all that are queued
// or running, its own ended or not.
TEST_F(AlbumArchivesTest, ASessionWaitsWhileAnyJobOfItsArchiveIsUnfinished) {
  const std::shared_ptr<const TZipJob> own = Add("s");
  RunJobs();
  const std::shared_ptr<const TZipJob> other = Add("t", "BEST");
  Add("u", "Hits");
  EXPECT_EQ(Gate("s"), TZipGate::Wait) << "another job of the name is queued";
  ASSERT_EQ(archives.StartNextJob(), other);
  EXPECT_EQ(Gate("s"), TZipGate::Wait) << "and runs";
  Make("BEST.zip");
  archives.EndJob(other, true);
  EXPECT_EQ(Gate("s"), TZipGate::Ready) << "the Hits job is another archive's";
  EXPECT_EQ(Gate("t"), TZipGate::Ready);
}

TEST_F(AlbumArchivesTest, ASessionHasOneJobAtATimeAndAllSessionsAtMostTheLimit) {
  const std::shared_ptr<const TZipJob> hits = Add("one", "Hits");
  std::shared_ptr<const TZipJob> again = std::make_shared<const TZipJob>(TZipJob{"Best", "Z:\\Best\\"});
  EXPECT_EQ(archives.Add("one", again), TZipAdded::SessionHasJob);
  EXPECT_EQ(again, hits) << "the session waits for the job it has";
  for (std::size_t i = 1; i < kZipJobLimit; ++i) Add("s" + std::to_string(i), "Hits");
  std::shared_ptr<const TZipJob> late = std::make_shared<const TZipJob>(TZipJob{"Best", "Z:\\Best\\"});
  EXPECT_EQ(archives.Add("late", late), TZipAdded::Full);
  EXPECT_EQ(late->Album, "Best");
  RunJobs();
  EXPECT_TRUE(archives.HasJob("one")) << "ended jobs wait for their ready pages, and count no more";
  Add("late");
  EXPECT_EQ(Gate("one"), TZipGate::Ready);
  Add("one");
}

// A download uses up what it sent, and nothing that a job or a ready page gave anybody meanwhile. Two
// sessions are shown one archive; one takes it while the steps of the case come.
TEST_F(AlbumArchivesTest, OnlyAnAnswerThatWentOutWholeUsesTheArchiveUp) {
  using Steps = std::function<void()>;
  const Steps none = [] {};
  std::shared_ptr<const TZipJob> running;
  const Steps start = [&] {
    Add("new");
    running = archives.StartNextJob();
    ASSERT_NE(running, nullptr);
  };
  const Steps end = [&] {
    Make("Best.zip", "PK new");
    archives.EndJob(running, true);
  };
  const Steps show = [&] {
    if (!running) start();
    end();
    ASSERT_EQ(Gate("new"), TZipGate::Ready);
  };
  const struct {
    const char* what;
    Steps before, during;  // the download begins between them
    bool whole;
    bool deleted;
    bool sharer_may_take;
    bool newcomer_may_take;
  } cases[] = {
      {"nothing", none, none, true, true, false, false},
      {"cut short", none, none, false, false, true, false},
      {"a job made it again", none, [&] { start(); end(); }, true, false, false, false},
      {"a job makes it now", none, start, true, false, false, false},
      {"a job ran on from before", start, end, true, false, false, false},
      {"a ready page showed its link", none, show, true, false, false, true},
      {"a ready page showed it, cut short", none, show, false, false, true, true},
      {"another archive changed", none, [&] { Shown("new", "Hits"); }, true, true, false, false},
      {"all before the download", show, none, true, true, false, false},
  };
  for (const auto& c : cases) {
    archives.ForgetSession("new");
    running = nullptr;
    Shown("owner", "Best", "PK");
    Shown("sharer", "Best", "PK");
    c.before();
    ASSERT_TRUE(archives.BeginDownload("owner", "Best.zip")) << c.what;
    c.during();
    archives.EndDownload("Best.zip", c.whole);
    EXPECT_EQ(Exists("Best.zip"), !c.deleted) << c.what;
    EXPECT_EQ(archives.BeginDownload("owner", "Best.zip"), !c.whole) << c.what << ": cut short, it is asked again";
    archives.EndDownload("Best.zip", false);
    EXPECT_EQ(archives.BeginDownload("sharer", "Best.zip"), c.sharer_may_take) << c.what;
    archives.EndDownload("Best.zip", false);
    EXPECT_EQ(archives.BeginDownload("new", "Best.zip"), c.newcomer_may_take) << c.what;
    archives.EndDownload("Best.zip", false);
    if (running) archives.EndJob(running, true);
    archives.ForgetSession("owner");
    archives.ForgetSession("sharer");
  }
}

// A download cut short, then asked for again by the same session, sends it whole; only then it goes.
TEST_F(AlbumArchivesTest, ADownloadCutShortLeavesTheArchiveAndTheRightToIt) {
  Shown("s", "Best", "PK whole");
  for (int cut = 0; cut < 3; ++cut) {
    ASSERT_TRUE(archives.BeginDownload("s", "Best.zip")) << cut;
    archives.EndDownload("Best.zip", false);
    EXPECT_EQ(ReadFile(ArchivePath("Best.zip")), "PK whole") << cut;
  }
  EXPECT_TRUE(Download("s"));
  EXPECT_FALSE(Exists("Best.zip"));
  EXPECT_FALSE(Download("s"));
}

// One download at a time of each file the system would open: names that differ in letter case are one
// file on Windows.
TEST_F(AlbumArchivesTest, OneDownloadAtATimeOfEachFileTheSystemOpens) {
  Shown("s", "Best");
  Shown("t", "BEST");
  Shown("u", "Hits");
  ASSERT_TRUE(archives.BeginDownload("s", "Best.zip"));
  EXPECT_FALSE(archives.BeginDownload("t", "BEST.zip"));
  EXPECT_TRUE(archives.BeginDownload("u", "Hits.zip")) << "another archive";
  archives.EndDownload("Hits.zip", false);
  archives.EndDownload("Best.zip", false);
  EXPECT_TRUE(archives.BeginDownload("t", "BEST.zip"));
  archives.EndDownload("BEST.zip", false);
}

// A session may take the archives of the newest kDownloadsKept ready pages it was shown; a name shown
// again counts as new.
TEST_F(AlbumArchivesTest, ASessionKeepsItsNewestRightsAndForgetsThemWithItsCredentials) {
  Shown("s", "Hits");
  Shown("s", "Best");
  Shown("s", "Hits");
  for (std::size_t i = 2; i < kDownloadsKept; ++i) Shown("s", std::to_string(i));
  Shown("s", "last");
  EXPECT_FALSE(Download("s", "Best.zip")) << "the oldest went";
  EXPECT_FALSE(Exists("Best.zip")) << "and its archive, which nobody may take";
  EXPECT_TRUE(Download("s", "Hits.zip")) << "shown again since";
  EXPECT_TRUE(Download("s", "2.zip"));
  EXPECT_TRUE(Download("s", "last.zip"));
  archives.ForgetSession("s");
  EXPECT_FALSE(Download("s", "3.zip")) << "gone with the credentials";
  EXPECT_FALSE(Exists("3.zip")) << "and its archive";
}

// Finding's order: A was shown the archive; B's job made it again, and B has not asked since (a
// background tab, a closed lid). A's whole download leaves it for B, who takes it next.
TEST_F(AlbumArchivesTest, AnArchiveMadeForASessionStaysUntilItHasBeenShownIt) {
  Shown("A", "Best", "PK");
  Add("B");
  RunJobs([](const TZipJob& job) { Make(job.ZipFile(), "PK for B"); });
  EXPECT_TRUE(Download("A"));
  EXPECT_TRUE(Exists("Best.zip")) << "B has not been shown it yet";
  EXPECT_FALSE(Download("A")) << "A had it";
  ASSERT_EQ(Gate("B"), TZipGate::Ready);
  EXPECT_EQ(ReadFile(ArchivePath("Best.zip")), "PK for B");
  EXPECT_TRUE(Download("B"));
  EXPECT_FALSE(Exists("Best.zip"));
}

// Names that differ in letter case are one file on Windows: a whole download ends the rights given
// under every spelling, and no session takes a later archive of the name that it was never shown.
TEST_F(AlbumArchivesTest, AWholeDownloadEndsTheRightsOfEverySpelling) {
  Shown("shown lower", "live");
  Shown("shown upper", "Live");
  EXPECT_TRUE(Download("shown upper", "Live.zip"));
  EXPECT_FALSE(Exists("live.zip"));
  EXPECT_FALSE(Exists("Live.zip"));
  Shown("third", "Live", "PK third's");
  EXPECT_FALSE(Download("shown lower", "live.zip")) << "never shown the third's archive";
  EXPECT_TRUE(Download("third", "Live.zip"));
}

// The moment nobody may take an archive any more, and no job makes it, it goes.
TEST_F(AlbumArchivesTest, AnArchiveThatNobodyMayTakeGoesAtOnce) {
  // A user zips 24 albums and downloads none: only the newest 16 stay, then a log-out takes them all.
  for (int i = 0; i < 24; ++i) Shown("user", "Album " + std::to_string(i));
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(Exists("Album " + std::to_string(i) + ".zip"), i >= 24 - static_cast<int>(kDownloadsKept)) << i;
  archives.ForgetSession("user");
  for (int i = 0; i < 24; ++i) EXPECT_FALSE(Exists("Album " + std::to_string(i) + ".zip")) << i;

  // A job whose session went while it ran.
  Add("gone", "Hits");
  const std::shared_ptr<const TZipJob> running = archives.StartNextJob();
  ASSERT_NE(running, nullptr);
  archives.ForgetSession("gone");
  Make("Hits.zip");
  archives.EndJob(running, true);
  EXPECT_FALSE(Exists("Hits.zip"));

  // A session's end before its ready page.
  Add("ended", "Hits");
  RunJobs();
  archives.ForgetSession("ended");
  EXPECT_FALSE(Exists("Hits.zip"));

  // Kept while somebody may still take it: another session shown it.
  Shown("keeper", "Hits");
  Shown("leaver", "Hits");
  archives.ForgetSession("leaver");
  EXPECT_TRUE(Exists("Hits.zip"));
  archives.ForgetSession("keeper");
  EXPECT_FALSE(Exists("Hits.zip"));
}

// A job that made no archive shows that it could not be made, once; what its Kofter left goes.
TEST_F(AlbumArchivesTest, AJobThatMadeNothingIsShownSo) {
  Add("s");
  RunJobs([](const TZipJob&) {});
  TZipRecord record;
  EXPECT_EQ(archives.PassGate("s", record), TZipGate::Failed);
  EXPECT_EQ(record.ZipFile, "Best.zip");
  EXPECT_EQ(Gate("s"), TZipGate::None) << "once";
  EXPECT_FALSE(archives.BeginDownload("s", "Best.zip"));
  const std::shared_ptr<const TZipJob> half = Add("t");
  ASSERT_EQ(archives.StartNextJob(), half);
  Make("Best.zip", "PK half");
  archives.EndJob(half, false);
  EXPECT_FALSE(Exists("Best.zip")) << "nobody may take it";
  EXPECT_EQ(Gate("t"), TZipGate::Failed);
}

}  // namespace
}  // namespace tarvel::plugin
