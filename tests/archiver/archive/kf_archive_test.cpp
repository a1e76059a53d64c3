/*
 * Tests the base archive's life cycle through TestArchive, which counts its reads and writes and
 * can be made to fail: construction over a span stream, the busy bracket and its pad lock, saving,
 * loading, logging, the base folder, progress and the refusal to span. Items are handed to the
 * archive with AddItem through AddNamed. After a success or a failure, many tests check that the
 * archive is back to arIdle (or arInvalid after a rejected load) and that LockHolds() is 0.
 */
#include "archiver/archive/kf_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "archiver/runtime/kf_file_attributes.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"
#include "test_archive.h"
#include "test_support.h"

namespace tarvel::archiver {
namespace {

using testing_format::TestArchive;

class ArchiveTest : public testing::Test {
 protected:
  std::string folder_ = test::make_scratch_folder("archive");
  std::string name_ = folder_ + "new.zip";

  // Ownership passes to the archive; the raw pointer returned stays usable only while the archive
  // keeps the item.
  TKfArchiveItem* AddNamed(TestArchive& archive, const std::string& stored) {
    auto item = std::make_unique<TKfArchiveItem>();
    item->SetStoredName(stored);
    TKfArchiveItem* raw = item.get();
    archive.AddItem(std::move(item));
    return raw;
  }

  // Splits the log at CR LF; text after the last CR LF is not returned, and the check below fails
  // when any is present.
  std::vector<std::string> LogLines(const std::string& path) {
    std::string text;
    std::error_code error;
    text = platform::read_file(path, error);
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "the last line has no CR LF";
    return lines;
  }
};

TEST_F(ArchiveTest, ANewArchiveIsIdleEmptyAndBasedInTheProgramsFolder) {
  TestArchive archive(name_, fmCreate);
  EXPECT_EQ(archive.State(), arIdle);
  EXPECT_FALSE(archive.Dirty());
  EXPECT_FALSE(archive.AutoSave);
  EXPECT_EQ(archive.ItemCount(), 0);
  // StoreOptions starts with no bit set.
  EXPECT_EQ(archive.StoreOptions.Bits, 0);
  EXPECT_EQ(archive.ArchiveName(), name_);
  EXPECT_EQ(archive.Mode(), fmCreate);
  EXPECT_TRUE(platform::file_exists(name_));
  std::string program = platform::program_folder();
  // BaseDirectory has no trailing backslash while program_folder ends in one, so the last
  // character is dropped before comparing.
  EXPECT_EQ(archive.BaseDirectory(), program.substr(0, program.size() - 1));
  EXPECT_NE(dynamic_cast<TKfSpanStream*>(archive.ArchiveStream()), nullptr);
}

TEST_F(ArchiveTest, TheSpanStreamsRefusalEndsTheConstruction) {
  try {
    // A relative name: the span stream's exception passes straight out of the archive's
    // constructor.
    TestArchive archive("relative\\new.zip", fmCreate);
    ADD_FAILURE() << "a relative name was taken";
  } catch (const EKfException& e) {
    EXPECT_EQ(e.Message, "Full Path Required");
  }
}

TEST_F(ArchiveTest, AnEmptyArchiveIsWrittenEveryTimeAFullOneOnlyWhenChanged) {
  TestArchive archive(name_, fmCreate);
  int saved = 0, confirmed = 0;
  archive.OnSave = [&](TObject& sender) {
    EXPECT_EQ(&sender, &archive);
    ++saved;
  };
  archive.OnConfirmSave = [&](TObject&, bool& confirm) {
    EXPECT_TRUE(confirm);
    ++confirmed;
  };
  // An empty archive is written on every save even though it is not dirty.
  archive.SaveChanges();
  archive.SaveChanges();
  EXPECT_EQ(archive.writes, 2);
  AddNamed(archive, "a.txt");
  EXPECT_TRUE(archive.Dirty());
  archive.SaveChanges();
  EXPECT_EQ(archive.writes, 3);
  EXPECT_FALSE(archive.Dirty());
  // A clean archive with items writes nothing and asks nothing: four calls give three writes,
  // three confirmations and three OnSave calls.
  archive.SaveChanges();
  EXPECT_EQ(archive.writes, 3);
  EXPECT_EQ(confirmed, 3);
  EXPECT_EQ(saved, 3);
  EXPECT_EQ(archive.State(), arIdle);
}

TEST_F(ArchiveTest, ARefusedSaveWritesNothingAndStaysDirty) {
  TestArchive archive(name_, fmCreate);
  AddNamed(archive, "a.txt");
  bool saved = false;
  // Refusing the confirmation skips the write and OnSave, and the archive stays dirty.
  archive.OnConfirmSave = [](TObject&, bool& confirm) { confirm = false; };
  archive.OnSave = [&](TObject&) { saved = true; };
  archive.SaveChanges();
  EXPECT_EQ(archive.writes, 0);
  EXPECT_TRUE(archive.Dirty());
  EXPECT_FALSE(saved);
}

TEST_F(ArchiveTest, AFailedSaveClosesTheBracketAndStaysDirty) {
  TestArchive archive(name_, fmCreate);
  AddNamed(archive, "a.txt");
  archive.write_failure = true;
  // When the write throws, the archive is still idle, with no lock hold left and its changes kept.
  EXPECT_THROW(archive.SaveChanges(), EKfException);
  EXPECT_TRUE(archive.Dirty());
  EXPECT_EQ(archive.State(), arIdle);
  EXPECT_EQ(archive.LockHolds(), 0);
}

TEST_F(ArchiveTest, AutoSaveWritesAfterEveryAdd) {
  TestArchive archive(name_, fmCreate);
  // With AutoSave, every AddItem saves at once: two adds, two writes, nothing left dirty.
  archive.AutoSave = true;
  AddNamed(archive, "a.txt");
  AddNamed(archive, "b.txt");
  EXPECT_EQ(archive.writes, 2);
  EXPECT_FALSE(archive.Dirty());
  EXPECT_EQ(archive.State(), arIdle);
  EXPECT_EQ(archive.LockHolds(), 0);
}

TEST_F(ArchiveTest, BaseDirectoryDropsItsBackslashExceptAtARoot) {
  TestArchive archive(name_, fmCreate);
  archive.ApplyBaseDirectory(folder_);
  EXPECT_EQ(archive.BaseDirectory(), folder_.substr(0, folder_.size() - 1));
  std::string root = folder_.substr(0, 3);  // a drive's root folder, such as "Z:\"
  archive.ApplyBaseDirectory(root);
  EXPECT_EQ(archive.BaseDirectory(), root);
  // A missing folder throws and keeps the previous base.
  EXPECT_THROW(archive.ApplyBaseDirectory(folder_ + "missing\\"), EKfNoSuchDirectory);
  EXPECT_EQ(archive.BaseDirectory(), root);
  archive.ApplyBaseDirectory("");
  EXPECT_EQ(archive.BaseDirectory(), "");
}

TEST_F(ArchiveTest, TheLogNamesTheArchiveThenEachConfirmedAdd) {
  std::string log = folder_ + "archive.log";
  (void)platform::write_file_replacing(log, "old contents\r\n");
  const std::time_t before = std::time(nullptr);
  {
    // The archive is destroyed at the end of this block, before the log is read.
    TestArchive archive(name_, fmCreate);
    archive.ApplyLogFile(log);
    archive.ApplyLogging(true);
    ASSERT_TRUE(archive.IsLogOpen());
    AddNamed(archive, "Music/one.mp3");
    // The second add is refused, so it gets no line.
    archive.OnConfirmItem = [](TObject&, TKfArchiveItem&, TKfProcessType, bool& confirm) { confirm = false; };
    AddNamed(archive, "Music/two.mp3");
  }
  const std::time_t after = std::time(nullptr);
  std::vector<std::string> lines = LogLines(log);
  ASSERT_EQ(lines.size(), 2u);
  // Each line ends in the system's date and time of its writing.
  const std::vector<std::string> times = test::date_time_texts(before, after);
  // After its head, each line may hold nothing but one of the date and time texts of the seconds
  // between before and after.
  const std::string heads[] = {name_ + " logging ", "Music/one.mp3 added "};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i].rfind(heads[i], 0), 0u) << lines[i];
    EXPECT_NE(std::find(times.begin(), times.end(), lines[i].substr(heads[i].size())), times.end()) << lines[i];
  }
}

TEST_F(ArchiveTest, LoggingWithoutAFileNameOpensNothingAndAFailedOpenIsReported) {
  TestArchive archive(name_, fmCreate);
  // With no file name, logging is switched on but no file is opened.
  archive.ApplyLogging(true);
  EXPECT_TRUE(archive.Logging());
  EXPECT_FALSE(archive.IsLogOpen());
  // The folder does not exist, so turning logging on must fail to create the file.
  archive.ApplyLogFile(folder_ + "no\\such\\folder.log");
  try {
    archive.ApplyLogging(true);
    ADD_FAILURE() << "the log was opened";
  } catch (const EKfException& e) {
    EXPECT_EQ(e.Message, "Error creating Log File");
    EXPECT_EQ(e.ErrorCode, 0);
  }
  EXPECT_FALSE(archive.IsLogOpen());
}

TEST_F(ArchiveTest, AFailedLoadStillAnnouncesAndLeavesTheArchiveInvalid) {
  TestArchive archive(name_, fmCreate);
  int loads = 0;
  archive.OnLoad = [&](TObject&) {
    ++loads;
    EXPECT_EQ(archive.State(), arInvalid);
  };
  // The simulated read marks the archive rejected and throws; OnLoad is still called once and
  // already sees arInvalid.
  archive.read_failure = [](TestArchive& self) {
    self.Reject();
    throw EKfZipInvalid();
  };
  EXPECT_THROW(archive.LoadContents(), EKfZipInvalid);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(archive.State(), arInvalid);
  EXPECT_EQ(archive.LockHolds(), 0);
  // An invalid archive refuses adds with EKfNoArchive, while SaveChanges just writes nothing.
  EXPECT_THROW(archive.AddMatchingFiles(folder_ + "*.*", faAnyFile), EKfNoArchive);
  EXPECT_THROW(AddNamed(archive, "x"), EKfNoArchive);
  archive.SaveChanges();
  EXPECT_EQ(archive.writes, 0);
}

TEST_F(ArchiveTest, ALoadThatWorksLeavesTheArchiveIdle) {
  TestArchive archive(name_, fmCreate);
  int loads = 0;
  archive.OnLoad = [&](TObject&) { ++loads; };
  archive.LoadContents();
  EXPECT_EQ(archive.reads, 1);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(archive.State(), arIdle);
}

TEST_F(ArchiveTest, ProgressStepsReportTheCurrentItemAndStopOnRequest) {
  TestArchive archive(name_, fmCreate);
  std::vector<int> seen;
  archive.OnItemProgress = [&](TObject&, TKfArchiveItem* item, std::uint8_t progress, bool& abort) {
    EXPECT_EQ(item, nullptr);
    seen.push_back(progress);
    // Asks for a stop once progress reaches 50 or more.
    abort = progress >= 50;
  };
  archive.ProgressStep(10);
  // The abort flag is taken by reference; a throwaway bool is passed, and the 20 is still
  // reported.
  archive.OnProgressStep(20, *std::make_unique<bool>(false));
  try {
    // The stop asked for at 50 ends the step with EKfAbortProgress.
    archive.DeflateProgressStep(50);
    ADD_FAILURE() << "no stop";
  } catch (const EKfAbortProgress& e) {
    EXPECT_EQ(std::string(e.what()), "Process aborted by user");
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 50}));
}

TEST_F(ArchiveTest, TheBaseArchiveHasNoSpanning) {
  TestArchive archive(name_, fmCreate);
  std::string image = "x";
  bool abort = false;
  // The base archive has no media to request, so any span request throws EKfSpanningNotSupported.
  EXPECT_THROW(archive.RequestSpanMedia(archive, 1, image, abort), EKfSpanningNotSupported);
  // Its span stream asks the archive, and so fails the same way.
  auto* stream = dynamic_cast<TKfSpanStream*>(archive.ArchiveStream());
  ASSERT_NE(stream, nullptr);
  EXPECT_THROW(stream->BeginNextSpan(), EKfSpanningNotSupported);
}

TEST_F(ArchiveTest, BusyBracketsNest) {
  TestArchive archive(name_, fmCreate);
  archive.BeginBusy();
  archive.BeginBusy();
  // State reports arBusy while brackets are open and arIdle again after one EndBusy of two;
  // LockHolds() is checked only after both have ended.
  EXPECT_EQ(archive.State(), arBusy);
  archive.EndBusy();
  EXPECT_EQ(archive.State(), arIdle);
  archive.EndBusy();
  EXPECT_EQ(archive.LockHolds(), 0);
}

TEST_F(ArchiveTest, DestroyingAnArchiveFreesItsItemsAndWritesNothing) {
  {
    TestArchive archive(name_, fmCreate);
    for (const char* name : {"a", "b", "c"}) AddNamed(archive, name);
    EXPECT_EQ(archive.ItemCount(), 3);
    // Items added without AutoSave cause no write.
    EXPECT_EQ(archive.writes, 0);
  }
  // The file is closed: it can be removed.
  EXPECT_FALSE(platform::delete_file(name_));
}

}  // namespace
}  // namespace tarvel::archiver
