/*
 * Tests TKfZipArchive end to end: archives are built from files in a scratch folder, saved, then
 * read back. They are checked either as raw bytes, with their little-endian fields read at zip
 * offsets, or by loading them again. open_archive gives every archive the stored method and an
 * insert helper that calls KfPackFile, so an entry's data is the file's bytes unchanged. Tests add
 * entries through AddMatchingFiles or AddItem, then call SaveChanges, with LoadContents first for
 * existing files. Some patch saved bytes to mimic archives from other writers, damaged files or
 * the zip limits.
 */
#include "archiver/zip/kf_zip_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "archiver/archive/kf_virtual_memory_stream.h"
#include "archiver/runtime/kf_file_attributes.h"
#include "archiver/zip/kf_zip_pack.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/little_endian.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/system_version.h"
#include "dialog_script.h"
#include "test_files.h"

namespace tarvel::archiver {
namespace {

using test_files::file_bytes;
using test_files::make_file;
using test_files::u16_at;
using test_files::u32_at;

// An archive with the component's insert helper.
std::unique_ptr<TKfZipArchive> open_archive(const std::string& name, std::uint16_t mode) {
  auto archive = std::make_unique<TKfZipArchive>(name, mode);
  archive->ApplyBaseDirectory("");
  archive->CompressionMethodToUse = smStored;
  // The helper casts the sender and item to the zip types, which holds as long as a zip archive
  // calls it for its own items.
  archive->InsertHelper = [](TObject& sender, TKfArchiveItem& item, TStream& out) {
    KfPackFile(static_cast<TKfZipArchive&>(sender), static_cast<TKfZipItem&>(item), out);
  };
  return archive;
}

// The options are set on the shared archive before each name, so every case works under its own
// options.
std::string stored_name_of(TKfZipArchive& archive, TKfStoreOptions options, const std::string& file) {
  archive.StoreOptions = options;
  return archive.MakeStoredName(file);
}

class ZipArchiveTest : public testing::Test {
 protected:
  // The files, by name and contents, made in the folder and saved into a new archive under their
  // names alone, in this order.
  void SaveArchiveOf(std::initializer_list<std::pair<const char*, const char*>> files) {
    // fmCreate starts a new, empty file, replacing any earlier test.zip.
    auto archive = open_archive(name_, fmCreate);
    archive->StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
    for (const auto& [name, contents] : files) {
      make_file(folder_ + name, contents);
      archive->AddMatchingFiles(folder_ + name, faAnyFile);
    }
    archive->SaveChanges();
  }

  std::string folder_ = test::make_scratch_folder("zip-archive");
  std::string name_ = folder_ + "test.zip";
};

TEST_F(ZipArchiveTest, StoredNamesFollowTheZipRules) {
  TKfZipArchive archive(name_, fmCreate);
  struct Case {
    TKfStoreOptions options;
    const char* file;
    const char* stored;
  } cases[] = {
      {TKfStoreOptions::Of({soStripDrive, soRecurse}), "D:\\Data\\x.txt", "Data/x.txt"},
      {TKfStoreOptions::Of({soStripDrive, soStripPath}), "D:\\Data\\x.txt", "x.txt"},
      {TKfStoreOptions::Of({soStripDrive}), "\\\\srv\\share\\a\\b.txt", "a/b.txt"},
      {TKfStoreOptions::Of({}), "C:\\Music\\Album\\CD2\\01.mp3", "Music/Album/CD2/01.mp3"},
      {TKfStoreOptions::Of({soRemoveDots}), "..\\..\\up.txt", "up.txt"},
  };
  // Zip names use '/', drop the drive or the \\server\share, keep the name alone under
  // soStripPath, and lose leading ".." parts under soRemoveDots.
  for (const Case& c : cases) EXPECT_EQ(stored_name_of(archive, c.options, c.file), c.stored) << c.file;
  // Zip names never carry a drive: the option stays.
  EXPECT_TRUE(archive.StoreOptions.Has(soStripDrive));
}

TEST_F(ZipArchiveTest, ItemsKeepTheirValuesInTheirHeader) {
  TKfZipItem item;
  // An empty name gives a name length of 0.
  item.SetStoredName("");
  EXPECT_EQ(item.Header.FileNameLength(), 0);
  EXPECT_EQ(item.GetStoredName(), "");
  item.SetUncompressedSize(1234);
  EXPECT_EQ(item.Header.UncompressedSize, 1234u);
  // The uncompressed size reaches the base item but the compressed size does not, so the base
  // still reads 0 there; the encrypted flag does not stick either.
  EXPECT_EQ(item.TKfArchiveItem::GetUncompressedSize(), 1234);
  item.SetCompressedSize(99);
  EXPECT_EQ(item.Header.CompressedSize, 99u);
  EXPECT_EQ(item.TKfArchiveItem::GetCompressedSize(), 0);
  item.SetEncrypted(true);
  EXPECT_FALSE(item.GetEncrypted());
  // The plain zip fields hold 32 bits, so 2^32 is too large. 0xFFFFFFFF is refused as well, since
  // the zip format reserves that value as the Zip64 marker.
  EXPECT_THROW(item.SetUncompressedSize(std::int64_t{1} << 32), EKfZipLimit);
  EXPECT_THROW(item.SetCompressedSize(0xFFFFFFFF), EKfZipLimit);
}

TEST_F(ZipArchiveTest, AnEmptyArchiveIsTheEndRecordAlone) {
  auto archive = open_archive(name_, fmCreate);
  archive->SaveChanges();
  archive.reset();
  // 22 bytes: the end-record signature and eighteen zero bytes of counts, sizes, offset and
  // comment length.
  EXPECT_EQ(file_bytes(name_), std::string("PK\5\6") + std::string(18, '\0'));
}

// The layout of a small archive, byte for byte, with the time zone fixed.
TEST_F(ZipArchiveTest, AFixtureArchiveHasTheRecordLayout) {
#ifndef _WIN32
  // TZ is fixed to UTC, so the DOS time and date fields do not depend on the machine's zone.
  setenv("TZ", "UTC0", 1);
  tzset();
#endif
  (void)platform::create_directory(folder_ + "src");
  make_file(folder_ + "src\\a.txt", "abc");
  // 3 February 2001, 04:05:06 UTC.
  ASSERT_FALSE(platform::set_file_write_time(folder_ + "src\\a.txt", (11644473600ULL + 981173106ULL) * 10000000ULL));
  auto archive = open_archive(name_, fmCreate);
  archive->StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  archive->AddMatchingFiles(folder_ + "src\\*.*", faAnyFile);
  archive->SaveChanges();
  archive.reset();
  // The expected made-by field follows the platform's version value.
  std::uint16_t made_by = (platform::system_version_value() >> 16) == 0 ? 0x0A14 : 0x0014;
  auto u16 = [](std::uint16_t v) {
    std::string field;
    platform::append_le16(field, v);
    return field;
  };
  auto u32 = [](std::uint32_t v) {
    std::string field;
    platform::append_le32(field, v);
    return field;
  };
  // The DOS time is hours<<11 | minutes<<5 | seconds/2 = 4<<11 + 5<<5 + 3 = 0x20A3. The DOS date
  // is (year-1980)<<9 | month<<5 | day = 21<<9 + 2<<5 + 3 = 0x2A43.
  const std::string time = u16(0x20A3), date = u16(0x2A43), crc = u32(0x352441C2);
  // The local header: version needed 10, no flags, method 0 (stored), time, date, CRC-32, both
  // sizes 3, name length 5 and no extra field, then the name and the data. That makes 30+5+3 = 38
  // bytes, which is where the directory starts.
  std::string expected = "PK\3\4" + u16(10) + u16(0) + u16(0) + time + date + crc + u32(3) + u32(3) + u16(5) + u16(0) +
                         "a.txt" + "abc";
  const std::size_t directory_at = expected.size();
  // The central header: made-by, then the same version, flags, method, time, date, CRC-32 and
  // sizes. Then name length 5, no extra field or comment, disk 0, internal attributes 0, faArchive
  // as the external attributes, and local offset 0.
  expected += "PK\1\2" + u16(made_by) + u16(10) + u16(0) + u16(0) + time + date + crc + u32(3) + u32(3) + u16(5) +
              u16(0) + u16(0) + u16(0) + u16(0) + u32(faArchive) + u32(0) + "a.txt";
  // The end record: disk 0, directory on disk 0, one entry on this disk and one in all, a
  // directory size of 46+5 = 51, directory offset 38, and no comment.
  expected += "PK\5\6" + u16(0) + u16(0) + u16(1) + u16(1) + u32(51) + u32(static_cast<std::uint32_t>(directory_at)) +
              u16(0);
  EXPECT_EQ(file_bytes(name_), expected);
}

TEST_F(ZipArchiveTest, EntriesLieWhereTheDirectorySays) {
  (void)platform::create_directory(folder_ + "src");
  make_file(folder_ + "src\\1.txt", "one");
  make_file(folder_ + "src\\2.txt", "");
  make_file(folder_ + "src\\3.bin", std::string(300000, '3'));  // beyond what stays in memory
  auto archive = open_archive(name_, fmCreate);
  archive->StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  for (const char* file : {"1.txt", "2.txt", "3.bin"}) archive->AddMatchingFiles(folder_ + "src\\" + file, faAnyFile);
  archive->SaveChanges();
  // After a save no item has anything left to do.
  for (int i = 0; i < archive->ItemCount(); ++i) EXPECT_EQ(archive->Items().ItemAt(i)->Action, eaNone);
  archive.reset();
  std::string bytes = file_bytes(name_);
  // With no archive comment, the end record is the last 22 bytes; the entry total sits at +10 and
  // the directory offset at +16.
  std::size_t end = bytes.size() - 22;
  ASSERT_EQ(u32_at(bytes, end), kKfEndRecordSignature);
  EXPECT_EQ(u16_at(bytes, end + 10), 3u);
  std::size_t at = u32_at(bytes, end + 16);
  // Each local part is 30 bytes plus a five-character name plus the data: 38 + 35 + 300035 =
  // 300108.
  EXPECT_EQ(at, (30 + 5 + 3) + (30 + 5) + (30 + 5 + 300000u));
  const char* names[] = {"1.txt", "2.txt", "3.bin"};
  for (const char* name : names) {
    ASSERT_EQ(u32_at(bytes, at), kKfCentralHeaderSignature);
    // A central header holds the local offset at +42 and the name at +46, and a local header holds
    // the name at +30. The step skips just the name length read at +28, which counts on no extra
    // field or comment being written.
    std::size_t local = u32_at(bytes, at + 42);
    EXPECT_EQ(u32_at(bytes, local), kKfLocalHeaderSignature);
    EXPECT_EQ(bytes.substr(local + 30, 5), name);
    EXPECT_EQ(bytes.substr(at + 46, 5), name);
    at += 46 + u16_at(bytes, at + 28);
  }
  // No working file is left behind.
  std::error_code unlisted;
  // Only the archive and the source folder may remain.
  for (const platform::FileEntry& entry : platform::list_folder(folder_, unlisted))
    EXPECT_TRUE(entry.name == "test.zip" || entry.name == "src") << entry.name;
}

TEST_F(ZipArchiveTest, ALoadedArchiveListsItsEntriesAndKeepsTheirData) {
  SaveArchiveOf({{"a.txt", "alpha"}, {"b.txt", "bravo"}});
  std::string before = file_bytes(name_);

  auto archive = open_archive(name_, fmOpenRead | fmShareDenyNone);
  archive->LoadContents();
  ASSERT_EQ(archive->ItemCount(), 2);
  auto& first = static_cast<TKfZipItem&>(*archive->Items().ItemAt(0));
  EXPECT_EQ(first.Action, eaNone);
  EXPECT_EQ(first.GetUncompressedSize(), 5);
  EXPECT_EQ(archive->CurrentDisk(), 0);
  EXPECT_FALSE(archive->Spanned());
  EXPECT_FALSE(archive->Dirty());
  make_file(folder_ + "c.txt", "charlie");
  archive->StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  archive->AddMatchingFiles(folder_ + "c.txt", faAnyFile);
  archive->SaveChanges();
  archive.reset();
  std::string after = file_bytes(name_);
  // The kept entries are the old bytes; the new one follows them.
  std::size_t old_directory = u32_at(before, before.size() - 22 + 16);
  EXPECT_EQ(after.substr(0, old_directory), before.substr(0, old_directory));
  // The 30-byte header is skipped to compare the name and the data.
  EXPECT_EQ(after.substr(old_directory + 30, 5 + 7), "c.txtcharlie");
  EXPECT_EQ(u16_at(after, after.size() - 22 + 10), 3u);
}

// Archives written by streaming writers mark their entries with bit 3: the sizes and CRC-32 follow the
// data in a descriptor.
TEST_F(ZipArchiveTest, KeptEntriesLoseTheDescriptorBitUnlessEncrypted) {
  SaveArchiveOf({{"a.txt", "alpha"}, {"b.txt", "bravo"}});
  std::string bytes = file_bytes(name_);
  std::size_t directory = u32_at(bytes, bytes.size() - 22 + 16);
  // Each entry takes 30+5+5 = 40 bytes, so the second local header is at 40; each central header
  // is 46+5 = 51 bytes.
  const std::size_t locals[] = {0, 30 + 5 + 5}, centrals[] = {directory, directory + 46 + 5};
  const char flags[] = {8, 9};  // bit 3; bit 3 with encryption
  // The flags' low byte is at +6 of a local header and +8 of a central one; the second entry also
  // gets bit 0, encryption.
  for (int i = 0; i < 2; ++i) bytes[locals[i] + 6] = bytes[centrals[i] + 8] = flags[i];
  make_file(name_, bytes);

  auto archive = open_archive(name_, fmOpenRead | fmShareDenyNone);
  archive->LoadContents();
  make_file(folder_ + "c.txt", "charlie");
  archive->StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  archive->AddMatchingFiles(folder_ + "c.txt", faAnyFile);
  archive->SaveChanges();
  archive.reset();
  bytes = file_bytes(name_);
  ASSERT_EQ(u16_at(bytes, bytes.size() - 22 + 10), 3u);
  std::size_t at = u32_at(bytes, bytes.size() - 22 + 16);
  std::vector<std::uint32_t> local_flags, central_flags, offsets;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(u32_at(bytes, at), kKfCentralHeaderSignature);
    central_flags.push_back(u16_at(bytes, at + 8));
    std::size_t local = u32_at(bytes, at + 42);
    offsets.push_back(static_cast<std::uint32_t>(local));
    ASSERT_EQ(u32_at(bytes, local), kKfLocalHeaderSignature);
    local_flags.push_back(u16_at(bytes, local + 6));
    // The local header carries the sizes and CRC-32 whatever the flags say.
    EXPECT_EQ(u32_at(bytes, local + 14), u32_at(bytes, at + 16));
    EXPECT_EQ(u32_at(bytes, local + 18), u32_at(bytes, at + 20));
    at += 46 + u16_at(bytes, at + 28);
  }
  // The flags come back as 0 for the plain entries and 9 for the encrypted one, in both headers.
  EXPECT_EQ(local_flags, (std::vector<std::uint32_t>{0, 9, 0}));
  EXPECT_EQ(central_flags, local_flags);
  // Only the encrypted entry is followed by its descriptor: CRC-32, then both sizes.
  std::size_t descriptor = offsets[1] + 30 + 5 + 5;
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 40, static_cast<std::uint32_t>(descriptor + 12)}));
  EXPECT_EQ(u32_at(bytes, descriptor), u32_at(bytes, offsets[1] + 14));
  EXPECT_EQ(u32_at(bytes, descriptor + 4), 5u);
  EXPECT_EQ(u32_at(bytes, descriptor + 8), 5u);
}

// zip writes them when it streams from its standard input, though every value fits the plain record.
TEST_F(ZipArchiveTest, AZip64EndRecordBeforeTheEndRecordEndsTheDirectory) {
  SaveArchiveOf({{"a.txt", "alpha"}});
  std::string bytes = file_bytes(name_);
  std::size_t end = bytes.size() - 22;
  // A 56-byte Zip64 end record with all fields zero, and a 20-byte locator. The locator's offset
  // at +8 points to that record, which starts at the old end-record offset, and its disk total at
  // +16 is 1.
  std::string zip64_record = "PK\6\6" + std::string(52, '\0'), locator = "PK\6\7" + std::string(16, '\0');
  platform::store_le32(&locator[8], static_cast<std::uint32_t>(end));
  locator[16] = 1;
  // Both records go between the central directory and the plain end record, which stays last.
  make_file(name_, bytes.substr(0, end) + zip64_record + locator + bytes.substr(end));

  auto archive = open_archive(name_, fmOpenRead | fmShareDenyNone);
  archive->LoadContents();
  ASSERT_EQ(archive->ItemCount(), 1);
  EXPECT_EQ(archive->Items().ItemAt(0)->GetStoredName(), "a.txt");
}

TEST_F(ZipArchiveTest, AFailedSaveLeavesTheOldArchiveAsItWas) {
  make_file(folder_ + "a.txt", "alpha");
  auto archive = open_archive(name_, fmCreate);
  archive->StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  archive->AddMatchingFiles(folder_ + "a.txt", faAnyFile);
  archive->SaveChanges();
  std::string saved = file_bytes(name_);
  make_file(folder_ + "b.txt", "bravo");
  archive->AddMatchingFiles(folder_ + "b.txt", faAnyFile);
  (void)platform::delete_file(folder_ + "b.txt");
  EXPECT_THROW(archive->SaveChanges(), EFOpenError);
  archive.reset();
  // The old archive's bytes are unchanged, and no working file remains.
  EXPECT_EQ(file_bytes(name_), saved);
  std::error_code unlisted;
  for (const platform::FileEntry& entry : platform::list_folder(folder_, unlisted))
    EXPECT_TRUE(entry.name == "test.zip" || entry.name == "a.txt") << entry.name;
}

TEST_F(ZipArchiveTest, MoreEntriesThanZipCountsAreRefusedBeforeAnythingIsWritten) {
  auto archive = open_archive(name_, fmCreate);
  // One entry more than kKfZipMostEntries, made directly as items with no source file.
  for (int i = 0; i <= kKfZipMostEntries; ++i) {
    auto item = std::make_unique<TKfZipItem>();
    item->SetStoredName("n" + std::to_string(i));
    archive->AddItem(std::move(item));
  }
  EXPECT_THROW(archive->SaveChanges(), EKfZipLimit);
  archive.reset();
  // fmCreate left an empty file, and nothing was written to it.
  EXPECT_EQ(file_bytes(name_), "");
}

TEST_F(ZipArchiveTest, KeptEntriesNeedTheirLocalHeader) {
  SaveArchiveOf({{"a.txt", "alpha"}});
  std::string bytes = file_bytes(name_);
  // Damaging the only entry's local signature still lets loading succeed; the failure must come
  // from a save that keeps the entry.
  bytes[0] = 'X';
  make_file(name_, bytes);
  auto archive = open_archive(name_, fmOpenRead | fmShareDenyNone);
  archive->LoadContents();
  // A changed comment gives SaveChanges something to write.
  archive->SetArchiveComment("changed");
  try {
    archive->SaveChanges();
    FAIL() << "no failure";
  } catch (const EKfZipInvalidLocalHeader& e) {
    EXPECT_EQ(e.Message, "Invalid Local File Header entry");
  }
}

TEST_F(ZipArchiveTest, NamesReadFromAnArchiveNameNothingOutsideTheFolder) {
  TKfZipItem item;
  item.SetStoredName("../../etc/C:passwd");
  TKfVirtualMemoryStream stream;
  // The item is written as a central header into memory and read back from it.
  item.WriteCentralHeader(stream);
  stream.SetPosition(0);
  TKfZipItem read;
  read.ReadFrom(stream);
  EXPECT_EQ(read.GetStoredName(), "../../etc/C:passwd");
  // The stored name is kept as read. The extraction path drops the leading ".." parts, uses
  // backslashes, and has the colon replaced by '_'.
  EXPECT_EQ(read.SourcePath, "etc\\C_passwd");
  EXPECT_EQ(read.Action, eaNone);
}

TEST_F(ZipArchiveTest, FilesThatAreNoArchivesAreRejected) {
  // Plain text fails with EKfZipInvalid and leaves the archive in state arInvalid.
  make_file(name_, "this is plain text, no archive at all");
  auto archive = open_archive(name_, fmOpenRead | fmShareDenyNone);
  EXPECT_THROW(archive->LoadContents(), EKfZipInvalid);
  EXPECT_EQ(archive->State(), arInvalid);

  // A file that starts with "PK" but has no end record makes the loader generate span names, and
  // it then fails with EKfFileNotFound.
  make_file(name_, "PK but no end record");
  archive = open_archive(name_, fmOpenRead | fmShareDenyNone);
  EXPECT_THROW(archive->LoadContents(), EKfFileNotFound);
  EXPECT_TRUE(archive->SpanNamesGenerated());
}

TEST_F(ZipArchiveTest, AnEmptyFileLoadsNothing) {
  // An empty file loads as an archive with no entries, not as an error.
  make_file(name_, "");
  auto archive = open_archive(name_, fmOpenRead | fmShareDenyNone);
  EXPECT_NO_THROW(archive->LoadContents());
  EXPECT_EQ(archive->ItemCount(), 0);
}

TEST_F(ZipArchiveTest, AnArchiveThatSpansCannotBeSavedAgain) {
  for (int i = 0; i < 3; ++i) make_file(folder_ + "f" + std::to_string(i) + ".bin", std::string(3000, 'f'));
  auto archive = open_archive(name_, fmCreate);
  // Three 3000-byte files cannot fit in one part under a 4000-byte threshold, so the archive
  // spans.
  archive->ApplySpanningThreshold(4000);
  archive->StoreOptions = TKfStoreOptions::Of({soStripDrive, soStripPath});
  archive->AddMatchingFiles(folder_ + "f*.bin", faAnyFile);
  archive->SaveChanges();
  EXPECT_TRUE(archive->Spanned());
  // The first part starts with the zip span marker "PK\7\x08", and the next part is named by the
  // KfSpanFileName rule, test.z01.
  EXPECT_EQ(file_bytes(name_).substr(0, 4), "PK\7\x08");
  EXPECT_TRUE(platform::file_exists(folder_ + "test.z01"));
  archive->SetArchiveComment("again");
  // A spanned archive cannot be saved again, and Dirty reads false after the refused save.
  EXPECT_THROW(archive->SaveChanges(), EKfZipSpanOverwrite);
  EXPECT_FALSE(archive->Dirty());
}

TEST_F(ZipArchiveTest, DiskRequestsWithoutHandlersAskInABox) {
  auto archive = open_archive(name_, fmCreate);
  std::vector<std::string> boxes;
  // The script records each box's caption and text and answers Cancel.
  platform::set_message_box_script([&](const std::string& text, const std::string& caption, unsigned) {
    boxes.push_back(caption + ": " + text);
    return platform::kIdCancel;
  });
  bool abort = false;
  // Cancel sets abort.
  archive->AskForLastDisk(abort);
  EXPECT_TRUE(abort);
  archive->AskForDisk(3, abort);
  platform::set_message_box_script(nullptr);
  EXPECT_EQ(boxes, (std::vector<std::string>{"Insert floppy: Insert the last disk in the spanned disk set",
                                             "Insert floppy: Insert disk number 3 of the spanned disk set"}));
  std::string name;
  // Passing the archive itself as the sender of RequestSpanMedia throws EInvalidCast.
  EXPECT_THROW(archive->RequestSpanMedia(*archive, 1, name, abort), EInvalidCast);
}

}  // namespace
}  // namespace tarvel::archiver
