/*
 * Tests the TKfKofter component, which opens or creates one archive from a file name, judged by
 * its extension and contents. It passes its settings on to that archive and calls OnChange when it
 * changes state. The fixture counts those calls and checks that each names the component as
 * sender. CountingMeter records the last progress value and its resets, to follow what the
 * component does with the meters it is given and what happens when a meter is destroyed first.
 */
#include "archiver/writer/kf_kofter.h"

#include <gtest/gtest.h>

#include "archiver/runtime/kf_file_attributes.h"
#include "tarvel/platform/files.h"
#include "test_files.h"

namespace tarvel::archiver {
namespace {

using test_files::file_bytes;
using test_files::make_file;

class KofterTest : public testing::Test {
 protected:
  // The handler is installed before any call that could notify, so every change is counted.
  KofterTest() {
    kofter_.OnChange = [this](TObject& sender) {
      EXPECT_EQ(&sender, &kofter_);
      ++changes_;
    };
  }

  std::string folder_ = test::make_scratch_folder("kofter");
  // The component has no owner, so the fixture's own lifetime bounds it.
  TKfKofter kofter_{nullptr};
  int changes_ = 0;
};

// last starts at -1, so a meter that was never shown progress can be told apart.
class CountingMeter : public TKfMeterLink {
 public:
  using TKfMeterLink::TKfMeterLink;
  void ShowProgress(std::uint8_t progress) override { last = progress; }
  void ResetMeter() override { ++resets; }
  int last = -1;
  int resets = 0;
};

TEST_F(KofterTest, StartsWithItsDefaults) {
  EXPECT_EQ(kofter_.CompressionMethodToUse(), smBestMethod);
  EXPECT_EQ(kofter_.DeflationOption(), doNormal);
  EXPECT_EQ(kofter_.StoreOptions().Bits, 5);
  EXPECT_EQ(kofter_.SpanningThreshold(), 0);
  EXPECT_FALSE(kofter_.Logging());
  EXPECT_FALSE(kofter_.AutoSave());
  EXPECT_FALSE(kofter_.DOSMode());
  // The version cannot be set: the given value is ignored.
  kofter_.ApplyVersion("9.99");
  EXPECT_EQ(kofter_.Version(), "3.04");
  EXPECT_EQ(kofter_.Archive(), nullptr);
  EXPECT_EQ(kofter_.ArchiveKind(), akUnknown);
}

TEST_F(KofterTest, FileNamesOpenOrCreateByKind) {
  make_file(folder_ + "empty.zip", "");
  make_file(folder_ + "text.zip", "no archive in here");
  // The cases run in order on one component. A missing .zip is created as a new, empty zip, and an
  // existing empty file opens as one too. Each later failure leaves no archive and an empty name,
  // although an archive was open before it.
  struct Case {
    std::string name;
    bool opens;
    TKfArchiveKind kind;
  } cases[] = {
      {folder_ + "new.zip", true, akZip},
      {folder_ + "empty.zip", true, akZip},
      {folder_ + "text.zip", false, akUnknown},
      {folder_ + "other.txt", false, akUnknown},
      {folder_ + "none", false, akUnknown},
      {folder_ + "missing.cab", false, akUnknown},
      {folder_ + "missing.exe", false, akUnknown},
  };
  for (const Case& c : cases) {
    if (c.opens) {
      kofter_.ApplyFileName(c.name);
      ASSERT_NE(kofter_.Archive(), nullptr) << c.name;
      EXPECT_EQ(kofter_.ArchiveKind(), c.kind);
      EXPECT_EQ(kofter_.FileName(), c.name);
      EXPECT_EQ(kofter_.Archive()->ItemCount(), 0);
      EXPECT_TRUE(platform::file_exists(c.name));
    } else {
      EXPECT_THROW(kofter_.ApplyFileName(c.name), EKfUnhandledType) << c.name;
      EXPECT_EQ(kofter_.Archive(), nullptr);
      // The name is taken only by a change that succeeded.
      EXPECT_EQ(kofter_.FileName(), "");
    }
  }
}

TEST_F(KofterTest, ANameGivenTwiceSavesThenLoads) {
  make_file(folder_ + "a.txt", "alpha");
  // With the drive and path stripped, the stored name is "a.txt".
  kofter_.ApplyStoreOptions(TKfStoreOptions::Of({soStripDrive, soStripPath}));
  kofter_.ApplyFileName(folder_ + "twice.zip");
  kofter_.AddMatchingFiles(folder_ + "*.txt", faAnyFile);
  // Giving the open archive's name again saves the pending addition and then loads the file anew,
  // so the entry is read back with nothing left to do.
  kofter_.ApplyFileName(folder_ + "twice.zip");
  ASSERT_NE(kofter_.Archive(), nullptr);
  ASSERT_EQ(kofter_.Archive()->ItemCount(), 1);
  EXPECT_EQ(kofter_.EntryAt(0)->GetStoredName(), "a.txt");
  EXPECT_EQ(kofter_.Archive()->Items().ItemAt(0)->Action, eaNone);
}

TEST_F(KofterTest, TellsOfEveryChange) {
  // Without an archive these calls throw EKfNoArchive, and releasing nothing calls OnChange no
  // times.
  EXPECT_THROW(kofter_.AddMatchingFiles(folder_ + "*.*", faAnyFile), EKfNoArchive);
  EXPECT_THROW(kofter_.EntryAt(0), EKfNoArchive);
  kofter_.ReleaseArchive();
  EXPECT_EQ(changes_, 0);
  // The count reaches 3 after opening, adding and saving, although the mask matches no file; the
  // release and Loaded each add one more.
  kofter_.ApplyFileName(folder_ + "c.zip");
  kofter_.AddMatchingFiles(folder_ + "*.none", faAnyFile);
  kofter_.SaveChanges();
  EXPECT_EQ(changes_, 3);
  kofter_.ReleaseArchive();
  EXPECT_EQ(changes_, 4);
  EXPECT_EQ(kofter_.Archive(), nullptr);
  // The saved archive has no entries: 22 bytes, the end record alone.
  EXPECT_EQ(file_bytes(folder_ + "c.zip").size(), 22u);
  kofter_.Loaded();
  EXPECT_EQ(changes_, 5);
}

TEST_F(KofterTest, ALogFileNameSwitchesLogging) {
  kofter_.ApplyLogFile(folder_ + "log.txt");
  EXPECT_TRUE(kofter_.Logging());
  kofter_.ApplyLogFile("");
  EXPECT_FALSE(kofter_.Logging());
}

TEST_F(KofterTest, SettingsReachTheOpenArchive) {
  kofter_.ApplyFileName(folder_ + "s.zip");
  auto* zip = kofter_.CurrentArchive();
  ASSERT_NE(zip, nullptr);
  kofter_.ApplyCompressionMethodToUse(smStored);
  kofter_.ApplyDeflationOption(doSuperFast);
  kofter_.ApplyStoreOptions(TKfStoreOptions::Of({soStripDrive, soRecurse}));
  kofter_.ApplyBaseDirectory(folder_);
  EXPECT_EQ(zip->CompressionMethodToUse, smStored);
  EXPECT_EQ(zip->DeflationOption, doSuperFast);
  EXPECT_EQ(zip->StoreOptions.Bits, 9);
  EXPECT_EQ(kofter_.BaseDirectory(), zip->BaseDirectory());
  // A base directory that does not exist throws EKfNoSuchDirectory and leaves the old one in place
  // on both sides.
  EXPECT_THROW(kofter_.ApplyBaseDirectory(folder_ + "no such folder"), EKfNoSuchDirectory);
  EXPECT_EQ(kofter_.BaseDirectory(), zip->BaseDirectory());
}

TEST_F(KofterTest, AMeterThatGoesAwayIsForgotten) {
  // One meter fills both roles, so opening the archive resets it once for each role.
  auto* meter = new CountingMeter(nullptr);
  kofter_.ApplyItemProgressMeter(meter);
  kofter_.ApplyArchiveSaveProgressMeter(meter);
  kofter_.ApplyFileName(folder_ + "m.zip");
  EXPECT_EQ(meter->resets, 2);
  // Destroying the meter clears both of the component's references, so releasing the archive
  // afterwards does not reach it.
  delete meter;
  EXPECT_EQ(kofter_.ItemProgressMeter(), nullptr);
  EXPECT_EQ(kofter_.ArchiveSaveProgressMeter(), nullptr);
  EXPECT_NO_THROW(kofter_.ReleaseArchive());
}

TEST_F(KofterTest, AnOwnerDestroysWhatItOwns) {
  // The meter is created with the component as its owner and is destroyed along with it.
  auto* owner = new TKfKofter(nullptr);
  auto* meter = new CountingMeter(owner);
  owner->ApplyItemProgressMeter(meter);
  EXPECT_EQ(meter->Owner(), owner);
  delete owner;  // with the meter; no leak is reported by the sanitizer
}

}  // namespace
}  // namespace tarvel::archiver
