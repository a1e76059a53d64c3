/*
 * Tests how the archive turns file masks into added items. Each test gets a scratch Album folder
 * holding two mp3 files, a jpg and a CD2 subfolder with one more mp3, plus a TestArchive created
 * as Album.zip inside that same folder with an empty base folder. Every failure the archive
 * reports through OnItemFailure is recorded. A test sets StoreOptions and sometimes a base folder,
 * then calls AddMatchingFiles or a related method. It checks the stored names, the item actions,
 * the source paths, the dirty flag and the recorded failures.
 */
#include "archiver/archive/kf_archive.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archiver/files/kf_file_search.h"
#include "archiver/files/kf_paths.h"
#include "archiver/runtime/kf_file_attributes.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"
#include "test_archive.h"
#include "test_files.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvel::archiver {
namespace {

using testing_format::TestArchive;

using test_files::make_file;

// Reads the process's current folder. A failure is recorded as a test failure, but whatever
// platform::current_folder returned is still handed back, so later comparisons simply mismatch.
std::string current_folder() {
  std::error_code error;
  std::string folder = platform::current_folder(error);
  EXPECT_FALSE(error) << error.message();
  return folder;
}

// One report from OnItemFailure, copied out so a test can check the stored name, process, error
// class and code after the add has returned.
struct Failure {
  std::string name;
  TKfProcessType process;
  TKfErrorClass error_class;
  std::int32_t code;
};

class AddTest : public testing::Test {
 protected:
  // Members are initialised before this body runs, so Album.zip has already been created by
  // archive_ when the album's files are made, and it lies in the folder every mask searches.
  AddTest() {
    make_file(album_ + "01.mp3");
    make_file(album_ + "02.mp3");
    make_file(album_ + "cover.jpg");
    (void)platform::create_directory(album_ + "CD2");
    make_file(album_ + "CD2\\03.mp3");
    // Replaces the program's folder, which a new archive starts with (see kf_archive_test), by an
    // empty base folder; tests that need one set their own.
    archive_.ApplyBaseDirectory("");
    // The stored name is taken at the moment of the report, so a later rename does not change what
    // was recorded.
    archive_.OnItemFailure = [this](TObject&, TKfArchiveItem& item, TKfProcessType process, TKfErrorClass error_class,
                                    std::int32_t code) {
      failures_.push_back({item.GetStoredName(), process, error_class, code});
    };
  }

  // Stored names in the archive's item order; tests that do not check the search order pass the
  // result through Sorted.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < archive_.ItemCount(); ++i) names.push_back(archive_.Items().ItemAt(i)->GetStoredName());
    return names;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  }

  // The stored form of a folder of the album: its path without the drive.
  std::string Stored(const std::string& path) {
    std::string name = path;
    KfRemoveDrive(name);
    return name;
  }

  // Declaration order matters: album_'s initialiser reads folder_ and archive_'s reads album_, so
  // these three must stay in this order.
  std::string folder_ = test::make_scratch_folder("add");
  // Creates the Album subfolder and returns its path with a trailing backslash, the form that
  // every name built from album_ assumes.
  std::string album_ = [this] {
    (void)platform::create_directory(folder_ + "Album");
    return folder_ + "Album\\";
  }();
  TestArchive archive_{album_ + "Album.zip", fmCreate};
  std::vector<Failure> failures_;
};

TEST_F(AddTest, TheFolderArchiversCallTakesEveryFileAndNoFolder) {
#ifdef _WIN32
  make_file(album_ + "hidden.txt");
  SetFileAttributesA((album_ + "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const std::string hidden = "hidden.txt";
#else
  make_file(album_ + ".hidden");
  const std::string hidden = ".hidden";
#endif
  make_file(album_ + "locked.txt");
  KfWriteFileAttr(album_ + "locked.txt", faReadOnly);
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soRecurse});
  // faAnyFile lets the hidden or system file and the read-only file match as well.
  archive_.AddMatchingFiles(album_ + "*.*", faAnyFile);
  std::vector<std::string> names = Names();
  // Six items: the album's five own files, then CD2's file; Album.zip, the archive's own file, is
  // not among them.
  ASSERT_EQ(names.size(), 6u);
  // names.end() - 1 leaves out the last item, which must be the subfolder's file, so recursion
  // adds CD2 after the folder's own files.
  EXPECT_EQ(Sorted({names.begin(), names.end() - 1}),
            Sorted({Stored(album_) + "01.mp3", Stored(album_) + "02.mp3", Stored(album_) + "cover.jpg",
                    Stored(album_) + hidden, Stored(album_) + "locked.txt"}));
  EXPECT_EQ(names.back(), Stored(album_) + "CD2\\03.mp3");
  // With soStripDrive the stored name holds neither a drive colon nor a leading backslash.
  EXPECT_EQ(names.front().find(':'), std::string::npos);
  EXPECT_NE(names.front()[0], '\\');
  for (int i = 0; i < archive_.ItemCount(); ++i) {
    EXPECT_EQ(archive_.Items().ItemAt(i)->Action, eaAdd);
    // SourcePath is the full path: album_ plus the part of the stored name after the stored album
    // folder, so the stored name ending in Album\CD2\03.mp3 gives album_ + CD2\03.mp3.
    EXPECT_EQ(archive_.Items().ItemAt(i)->SourcePath, album_ + names[static_cast<std::size_t>(i)].substr(Stored(album_).size()));
  }
  EXPECT_TRUE(archive_.Dirty());
  EXPECT_TRUE(failures_.empty());
  // Gives the read-only file an ordinary attribute again before the test ends.
  KfWriteFileAttr(album_ + "locked.txt", faArchive);
}

TEST_F(AddTest, FlatNamesKeepOnlyTheFileName) {
  // soStripPath keeps only the file name, so 01.mp3 and 02.mp3 are stored with no folder at all.
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath, soRemoveDots});
  archive_.AddMatchingFiles(album_ + "*.mp3", faAnyFile);
  EXPECT_EQ(Sorted(Names()), (std::vector<std::string>{"01.mp3", "02.mp3"}));
}

TEST_F(AddTest, ANameFoundTwiceIsReportedAndDropped) {
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  // Two masks joined by a semicolon: the first adds 01.mp3, the second matches 01.mp3 again and
  // 02.mp3.
  archive_.AddMatchingFiles(album_ + "01.mp3;" + album_ + "0?.mp3", faAnyFile);
  EXPECT_EQ(Sorted(Names()), (std::vector<std::string>{"01.mp3", "02.mp3"}));
  // The repeated 01.mp3 gives exactly one report, ptAdd with ecQuandor and code 7, and no second
  // item.
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].name, "01.mp3");
  EXPECT_EQ(failures_[0].process, ptAdd);
  EXPECT_EQ(failures_[0].error_class, ecQuandor);
  EXPECT_EQ(failures_[0].code, 7);
}

TEST_F(AddTest, TheArchivesOwnFileIsLeftOut) {
  // Gives the archive's own file empty content, so *.zip matches nothing but the archive itself.
  make_file(album_ + "Album.zip", "");
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  archive_.AddMatchingFiles(album_ + "*.zip", faAnyFile);
  EXPECT_TRUE(Names().empty());
  // An add that stores nothing leaves the archive clean.
  EXPECT_FALSE(archive_.Dirty());
#ifdef _WIN32
  // Reached under another letter case, it is another name.
  std::string other_case = album_.substr(0, album_.size() - 6) + "ALBUM\\*.zip";
  archive_.AddMatchingFiles(other_case, faAnyFile);
  // Reached under that spelling, the archive's file is not recognised as its own and is added.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Album.zip"}));
#endif
}

TEST_F(AddTest, TheOwnFileIsLeftOutAlsoWithABaseFolder) {
  // With a base folder above the album, the full-path mask must still leave Album.zip out.
  archive_.ApplyBaseDirectory(folder_);
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  archive_.AddMatchingFiles(album_ + "*.zip", faAnyFile);
  EXPECT_TRUE(Names().empty());
}

TEST_F(AddTest, NothingFoundChangesNothing) {
  // No flac file exists: no item, and the dirty flag stays clear.
  archive_.AddMatchingFiles(album_ + "*.flac", faAnyFile);
  EXPECT_EQ(archive_.ItemCount(), 0);
  EXPECT_FALSE(archive_.Dirty());
}

TEST_F(AddTest, ARefusedAddListsLogsAndMarksNothing) {
  std::string log = folder_ + "add.log";
  archive_.ApplyLogFile(log);
  archive_.ApplyLogging(true);
  std::vector<TKfProcessType> asked;
  // Answers every confirmation with false and records which process it was asked for.
  archive_.OnConfirmItem = [&](TObject&, TKfArchiveItem&, TKfProcessType process, bool& confirm) {
    asked.push_back(process);
    confirm = false;
  };
  archive_.AddMatchingFiles(album_ + "*.mp3", faAnyFile);
  // Asked once for each of the two matched mp3 files, both times as ptAdd.
  EXPECT_EQ(asked, (std::vector<TKfProcessType>{ptAdd, ptAdd}));
  EXPECT_EQ(archive_.ItemCount(), 0);
  EXPECT_FALSE(archive_.Dirty());
  archive_.ApplyLogging(false);
  std::string text;
  std::error_code error;
  text = platform::read_file(log, error);
  // A confirmed add writes a line containing " added " (see kf_archive_test); a refused one must
  // leave none.
  EXPECT_EQ(text.find(" added "), std::string::npos);
}

TEST_F(AddTest, StoredNamesByTheOptions) {
  struct Case {
    std::initializer_list<TKfStoreOption> options;
    const char* file;
    const char* stored;
  };
  // Cases: soStripDrive also drops a UNC server and share and a leading backslash; soRemoveDots
  // drops leading .. parts; soStripPath removes a drive-relative C: prefix; a doubled backslash
  // collapses to one; with no options the path is stored unchanged.
  const Case cases[] = {
      {{soStripDrive, soStripPath, soRemoveDots}, "C:\\Music\\Album\\01.mp3", "01.mp3"},
      {{soStripDrive}, "C:\\Music\\Album\\01.mp3", "Music\\Album\\01.mp3"},
      {{}, "C:\\Music\\01.mp3", "C:\\Music\\01.mp3"},
      {{soStripDrive}, "\\\\srv\\share\\a\\b.txt", "a\\b.txt"},
      {{soStripDrive}, "\\Music\\01.mp3", "Music\\01.mp3"},
      {{soRemoveDots}, "..\\..\\x\\y.txt", "x\\y.txt"},
      {{soStripPath}, "C:x.txt", "x.txt"},
      {{soStripDrive}, "C:\\a\\\\b.txt", "a\\b.txt"},
  };
  for (const Case& c : cases) {
    // The options are replaced for each case, not added to the previous ones.
    archive_.StoreOptions = TKfStoreOptions::Of(c.options);
    EXPECT_EQ(archive_.MakeStoredName(c.file), c.stored) << c.file;
  }
}

TEST_F(AddTest, RelativeMasksSearchTheBaseFolderAndLeaveTheCurrentOne) {
  std::string before = current_folder();
  archive_.ApplyBaseDirectory(folder_);
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive});
  // The relative mask uses a forward slash and is resolved against the base folder; the stored
  // names come out with backslashes.
  archive_.AddMatchingFiles("Album/*.mp3", faAnyFile);
  EXPECT_EQ(Sorted(Names()), (std::vector<std::string>{"Album\\01.mp3", "Album\\02.mp3"}));
  // The search may not leave the process in another current folder.
  EXPECT_EQ(current_folder(), before);
  // SourcePath holds the full path below album_, not the relative mask.
  EXPECT_EQ(archive_.Items().ItemAt(0)->SourcePath.rfind(album_, 0), 0u);
}

TEST_F(AddTest, ABaseFolderThatCannotBeEnteredAddsNothing) {
  std::string gone = folder_ + "gone";
  (void)platform::create_directory(gone);
  // The folder is applied while it still exists, since ApplyBaseDirectory throws
  // EKfNoSuchDirectory for a missing folder (see kf_archive_test), and is removed only afterwards.
  archive_.ApplyBaseDirectory(gone);
  (void)platform::remove_directory(gone);
  std::string before = current_folder();
  try {
    // Entering the missing base folder throws EInOutError before any file is searched.
    archive_.AddMatchingFiles("*.mp3", faAnyFile);
    ADD_FAILURE() << "a missing base folder was entered";
  } catch (const EInOutError& e) {
    // The Windows number of a missing file on both backends.
    EXPECT_EQ(e.ErrorCode, 2);
    EXPECT_EQ(e.Message, "I/O error 2");
  }
  EXPECT_EQ(archive_.ItemCount(), 0);
  // The current folder is unchanged even though the add failed.
  EXPECT_EQ(current_folder(), before);
}

TEST_F(AddTest, StoredNamesHoldNoDotParts) {
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive});
  // CD2\..\.\CD2 leads back to CD2, and the stored name holds only the plain path.
  archive_.AddMatchingFiles(album_ + "CD2\\..\\.\\CD2\\*.mp3", faAnyFile);
  EXPECT_EQ(Names(), (std::vector<std::string>{Stored(album_) + "CD2\\03.mp3"}));
  (void)platform::create_directory(folder_ + "base");
  archive_.ApplyBaseDirectory(folder_ + "base");
  // From the empty base folder, ..\Album reaches the album; none of the names stored this way may
  // start with .. or contain .\.
  archive_.AddMatchingFiles("..\\Album\\0?.mp3", faAnyFile);
  for (const std::string& name : Names()) {
    EXPECT_EQ(name.find(".\\"), std::string::npos) << name;
    EXPECT_NE(name.rfind("..", 0), 0u) << name;
  }
  // Three items: CD2's 03.mp3 from the first add, then 01.mp3 and 02.mp3 from the second.
  EXPECT_EQ(archive_.ItemCount(), 3);
}

TEST_F(AddTest, ExcludedPathsAreLeftOut) {
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  // The second mask takes cover.jpg out of what the first one matched.
  archive_.AddMatchingFilesExcept(album_ + "*.*", album_ + "*.jpg", faAnyFile);
  EXPECT_EQ(Sorted(Names()), (std::vector<std::string>{"01.mp3", "02.mp3"}));
}

TEST_F(AddTest, FreshenMarksOnlyAChangedSource) {
  archive_.ApplyBaseDirectory(folder_);
  // With soFreshen, an add of a name that is already listed compares times instead of adding a
  // second item.
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soFreshen});
  archive_.AddMatchingFiles("Album\\01.mp3", faAnyFile);
  ASSERT_EQ(archive_.ItemCount(), 1);
  TKfArchiveItem& item = *archive_.Items().ItemAt(0);
  // As after a save, with the source's own time.
  item.Action = eaNone;
  // DosDateTime packs the date in the high 16 bits and the time in the low 16 bits, and the two
  // setters below take those halves apart.
  std::uint32_t stamp = TFileStream(album_ + "01.mp3", fmOpenRead | fmShareDenyNone).DosDateTime();
  item.SetLastModFileDate(static_cast<std::uint16_t>(stamp >> 16));
  item.SetLastModFileTime(static_cast<std::uint16_t>(stamp));
  // Saving clears the dirty flag, so the Dirty checks below see only what the later adds do.
  archive_.SaveChanges();
  std::vector<TKfProcessType> asked;
  archive_.OnConfirmItem = [&](TObject&, TKfArchiveItem&, TKfProcessType process, bool&) { asked.push_back(process); };
  // The source's time matches the item's, so nothing is freshened, no confirmation is asked and
  // the action stays eaNone.
  archive_.AddMatchingFiles("Album\\01.mp3", faAnyFile);
  EXPECT_EQ(archive_.ItemCount(), 1);
  EXPECT_EQ(item.Action, eaNone);
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(archive_.Dirty());
  std::uint64_t ticks = 0;
  std::error_code error;
  ticks = platform::file_write_time(album_ + "01.mp3", error);
  ASSERT_FALSE(error);
  // One day is 86400 seconds times 10,000,000 ticks per second, so the source's write time moves
  // back a day and no longer matches the item's stamp.
  ASSERT_FALSE(platform::set_file_write_time(album_ + "01.mp3", ticks - 86400ULL * 10000000ULL));
  archive_.AddMatchingFiles("Album\\01.mp3", faAnyFile);
  // The changed source marks the same item eaFreshen after a single ptFreshen confirmation.
  EXPECT_EQ(item.Action, eaFreshen);
  EXPECT_EQ(asked, (std::vector<TKfProcessType>{ptFreshen}));
  // SourcePath is the base folder joined with the relative mask.
  EXPECT_EQ(item.SourcePath, folder_ + "Album\\01.mp3");
  EXPECT_TRUE(archive_.Dirty());
  EXPECT_TRUE(failures_.empty());
}

TEST_F(AddTest, AFreshenWhoseSourceCannotBeReadIsReported) {
  archive_.ApplyBaseDirectory(folder_);
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive});
  archive_.AddMatchingFiles("Album\\02.mp3", faAnyFile);
  TKfArchiveItem& item = *archive_.Items().ItemAt(0);
  item.Action = eaNone;
  (void)platform::delete_file(album_ + "02.mp3");
  // The source has been deleted, so freshening reports ecFileOpenError with code 0 and leaves the
  // item's action as it was.
  archive_.FreshenItemAt(0);
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].process, ptFreshen);
  EXPECT_EQ(failures_[0].error_class, ecFileOpenError);
  EXPECT_EQ(failures_[0].code, 0);
  EXPECT_EQ(item.Action, eaNone);
}

TEST_F(AddTest, ReplaceMarksTheListedItem) {
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath, soReplace, soRecurse});
  archive_.ApplyBaseDirectory(album_);
  // With soRecurse, a bare name is also found in CD2 below the base folder.
  archive_.AddMatchingFiles("03.mp3", faAnyFile);
  ASSERT_EQ(Names(), (std::vector<std::string>{"03.mp3"}));
  // Clears the action as a save would, so the next add meets an item already listed.
  archive_.Items().ItemAt(0)->Action = eaNone;
  // soReplace marks that listed item eaReplace instead of adding another one.
  archive_.AddMatchingFiles("03.mp3", faAnyFile);
  EXPECT_EQ(archive_.ItemCount(), 1);
  EXPECT_EQ(archive_.Items().ItemAt(0)->Action, eaReplace);
  // A bare stored name is looked for below the base folder.
  EXPECT_EQ(archive_.Items().ItemAt(0)->SourcePath, album_ + "CD2\\03.mp3");
}

TEST_F(AddTest, RenamingRefilesTheItemOrReportsATakenName) {
  archive_.StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  archive_.AddMatchingFiles(album_ + "0?.mp3", faAnyFile);
  ASSERT_EQ(archive_.ItemCount(), 2);
  int index = archive_.Items().FindName("01.mp3");
  TKfArchiveItem& item = *archive_.Items().ItemAt(index);
  // The new name goes through the store options, so C:\x\first.mp3 becomes first.mp3; the item is
  // marked eaMove.
  archive_.RenameItem(item, "C:\\x\\first.mp3");
  EXPECT_EQ(item.GetStoredName(), "first.mp3");
  EXPECT_EQ(item.Action, eaMove);
  // The item keeps its index and is found only under its new name.
  EXPECT_EQ(archive_.Items().FindName("first.mp3"), index);
  EXPECT_EQ(archive_.Items().FindName("01.mp3"), -1);
  // The other item's name, which on Win32 it holds in any ASCII letter case.
#ifdef _WIN32
  archive_.RenameItem(item, "02.MP3");
#else
  archive_.RenameItem(item, "02.mp3");
#endif
  // A name another item already holds is reported as ptMove with code 7, and the item keeps its
  // own name.
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].process, ptMove);
  EXPECT_EQ(failures_[0].code, 7);
  EXPECT_EQ(item.GetStoredName(), "first.mp3");
}

}  // namespace
}  // namespace tarvel::archiver
