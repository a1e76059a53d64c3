/*
 * Packs a freshly made file, or a memory stream, into a TKfVirtualMemoryStream with KfPackFile or
 * KfPackStream. Each test then checks what the call left on the TKfZipItem: method number, version
 * needed, flag bits, CRC, sizes, DOS date and time, and external attributes. The fixture hooks
 * OnItemProgress to record every progress value and to raise the abort flag once a chosen value is
 * reached. Item writes the file before the archive makes its item, and tests change archive
 * settings such as CompressionMethodToUse, DeflationOption or Password before packing.
 */
#include "archiver/zip/kf_zip_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "archiver/archive/kf_virtual_memory_stream.h"
#include "archiver/runtime/kf_file_attributes.h"
#include "archiver/zip/kf_crc32.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"
#include "test_files.h"

namespace tarvel::archiver {
namespace {

using test_files::make_file;

// Seeds the running value with all ones, lets KfCrc32Buffer update it in place, and inverts the
// result, giving the finished CRC-32 that GetCRC32 is compared with.
std::uint32_t crc_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  KfCrc32Buffer(crc, bytes.data(), bytes.size());
  return ~crc;
}

class PackTest : public testing::Test {
 protected:
  // folder_ is declared above archive_, so it is initialized first and the archive path is
  // complete here.
  PackTest() : archive_(folder_ + "pack.zip", fmCreate) {
    archive_.OnItemProgress = [this](TObject&, TKfArchiveItem*, std::uint8_t progress, bool& abort) {
      steps_.push_back(progress);
      if (progress >= abort_at_) abort = true;
    };
  }

  // Each call replaces item_ and destroys the previous item, so a returned reference lasts only
  // until the next call. The cast assumes a zip archive's MakeItem yields a TKfZipItem.
  TKfZipItem& Item(const std::string& name, const std::string& contents) {
    make_file(folder_ + name, contents);
    item_ = std::unique_ptr<TKfZipItem>(static_cast<TKfZipItem*>(archive_.MakeItem(folder_ + name).release()));
    return *item_;
  }

  std::string folder_ = test::make_scratch_folder("zip-pack");
  TKfZipArchive archive_;
  std::unique_ptr<TKfZipItem> item_;
  std::vector<int> steps_;
  // Progress is a uint8_t, at most 255, so this default never triggers an abort.
  int abort_at_ = 1000;
  // Shared output for tests that pack once; looping tests use a local stream so each case starts
  // empty.
  TKfVirtualMemoryStream out_;
};

// An empty file gets exactly one progress report, 100, and no bytes reach the output.
TEST_F(PackTest, AnEmptyFileIsAStoredEntryWithoutData) {
  TKfZipItem& item = Item("empty.txt", "");
  KfPackFile(archive_, item, out_);
  EXPECT_EQ(item.GetMethodNumber(), 0);
  EXPECT_EQ(item.GetCRC32(), 0u);
  EXPECT_EQ(item.GetCompressedSize(), 0);
  EXPECT_EQ(item.GetUncompressedSize(), 0);
  EXPECT_EQ(item.GetVersionNeeded(), 10);
  EXPECT_EQ(steps_, (std::vector<int>{100}));
  EXPECT_EQ(out_.Size(), 0);
}

TEST_F(PackTest, StoredBytesAreTheFileAndItsCrc) {
  std::string contents(200000, '\0');
  // Bytes vary from one position to the next, so a dropped or shifted byte changes the comparison.
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + i / 255);
  archive_.CompressionMethodToUse = smStored;
  TKfZipItem& item = Item("data.bin", contents);
  KfPackFile(archive_, item, out_);
  std::string stored(static_cast<std::size_t>(out_.Size()), '\0');
  out_.SetPosition(0);
  out_.ReadBuffer(stored.data(), out_.Size());
  EXPECT_EQ(stored, contents);
  EXPECT_EQ(item.GetCRC32(), crc_of(contents));
  EXPECT_EQ(item.GetCompressedSize(), 200000);
  EXPECT_EQ(item.GetUncompressedSize(), 200000);
  EXPECT_EQ(item.GetExternalFileAttributes() & faDirectory, 0u);
  std::uint64_t ticks = 0;
  std::error_code error;
  ticks = platform::file_write_time(folder_ + "data.bin", error);
  ASSERT_FALSE(error);
  // The DOS stamp holds the date in its high 16 bits and the time in its low 16 bits.
  std::uint32_t stamp = platform::dos_date_time(ticks);
  EXPECT_EQ(item.GetLastModFileDate(), stamp >> 16);
  EXPECT_EQ(item.GetLastModFileTime(), stamp & 0xFFFF);
  ASSERT_FALSE(steps_.empty());
  EXPECT_EQ(steps_.back(), 100);
  // Progress must strictly rise and end at 100.
  for (std::size_t i = 1; i < steps_.size(); ++i) EXPECT_GT(steps_[i], steps_[i - 1]);
}

// The handler asks for abort from 40 on but clears the flag at 100; the pack must still throw, so
// an abort once asked is kept, and the final 100 is still reported.
TEST_F(PackTest, AnAbortAskedOnTheWayHoldsThroughTheLastStep) {
  abort_at_ = 40;
  archive_.OnItemProgress = [this](TObject&, TKfArchiveItem*, std::uint8_t progress, bool& abort) {
    steps_.push_back(progress);
    abort = progress >= abort_at_ && progress < 100;
  };
  TKfZipItem& item = Item("big.bin", std::string(1000000, 'b'));
  EXPECT_THROW(KfPackFile(archive_, item, out_), EKfUserAbort);
  EXPECT_EQ(steps_.back(), 100);
}

// The tests run with the local time zone UTC.
#ifndef _WIN32
// The search found a file; by the time it is packed a link to a file elsewhere has taken its name. The
// link is not followed: nothing from outside goes into the archive.
TEST_F(PackTest, AFileSwappedForALinkAfterTheSearchIsNotRead) {
  TKfZipItem& item = Item("track.mp3", "the album's own");
  make_file(folder_ + "secret.txt", "from outside the album");
  // The item was made from the regular file; only afterwards is its name taken over by a link.
  ASSERT_TRUE(std::filesystem::remove(test::native(folder_ + "track.mp3")));
  std::filesystem::create_symlink(test::native(folder_ + "secret.txt"), test::native(folder_ + "track.mp3"));
  EXPECT_THROW(KfPackFile(archive_, item, out_), EFOpenError);
  EXPECT_EQ(out_.Size(), 0);
}
#endif

// Dates outside what DOS can hold come out as 0xFFFF for both date and time. For 1 January 1980
// 12:00, the date is (0<<9)|(1<<5)|1 = 0x21 and the time is 12<<11 = 0x6000. For 31 December 2107,
// the date is (127<<9)|(12<<5)|31 = 0xFF9F.
TEST_F(PackTest, OnlyTheYears1980To2107HaveADosTime) {
  struct Case {
    std::int64_t unix_seconds;
    std::uint16_t date, time;
  } cases[] = {
      {157766400, 0xFFFF, 0xFFFF},   // 1 January 1975
      {315489600, 0xFFFF, 0xFFFF},   // 31 December 1979, 12:00
      {315576000, 0x0021, 0x6000},   // 1 January 1980, 12:00
      {4354776000, 0xFF9F, 0x6000},  // 31 December 2107, 12:00
      {4354862400, 0xFFFF, 0xFFFF},  // 1 January 2108, 12:00
      {7271208000, 0xFFFF, 0xFFFF},  // 1 June 2200, 12:00
  };
  for (const Case& c : cases) {
    TKfZipItem& item = Item("dated.txt", "dated");
    // Unix seconds become Windows file-time ticks: 100 ns units counted from 1601, which lies
    // 11644473600 seconds before 1970.
    std::uint64_t ticks = static_cast<std::uint64_t>(11644473600LL + c.unix_seconds) * 10000000ULL;
    ASSERT_FALSE(platform::set_file_write_time(folder_ + "dated.txt", ticks));
    TKfVirtualMemoryStream out;
    KfPackFile(archive_, item, out);
    EXPECT_EQ(item.GetLastModFileDate(), c.date) << c.unix_seconds;
    EXPECT_EQ(item.GetLastModFileTime(), c.time) << c.unix_seconds;
  }
}

TEST_F(PackTest, AReadOnlyFileCarriesItsAttribute) {
  TKfZipItem& item = Item("ro.txt", "ro");
  // The attribute is set after the item was made, so passing shows the attribute is taken at
  // packing time.
  ASSERT_FALSE(platform::set_file_attributes(folder_ + "ro.txt", faReadOnly));
  KfPackFile(archive_, item, out_);
  EXPECT_EQ(item.GetExternalFileAttributes() & faReadOnly, faReadOnly);
  (void)platform::set_file_attributes(folder_ + "ro.txt", faArchive);
}

TEST_F(PackTest, AStreamSourceTakesTheTimeOfPackingAndNoAttributes) {
  TKfVirtualMemoryStream in;
  in.WriteBuffer("streamed", 8);
  in.SetPosition(0);
  // A default-constructed item with no file behind it, so there are no attributes to take.
  TKfZipItem item;
  KfPackStream(archive_, item, out_, in);
  EXPECT_EQ(item.GetExternalFileAttributes(), 0u);
  EXPECT_EQ(item.GetUncompressedSize(), 8);
  EXPECT_NE(item.GetLastModFileDate(), 0xFFFF);
  // The date's top seven bits count years from 1980, so a value of 40 or more means a year of 2020
  // or later.
  EXPECT_GE(item.GetLastModFileDate() >> 9, 2020 - 1980);
}

TEST_F(PackTest, DeflatedEntriesAreRawDeflateStoredBlocks) {
  std::string contents(150000, 'z');
  archive_.CompressionMethodToUse = smDeflated;
  archive_.DeflationOption = doSuperFast;
  TKfZipItem& item = Item("deflate.bin", contents);
  KfPackFile(archive_, item, out_);
  EXPECT_EQ(item.GetMethodNumber(), 8);
  EXPECT_EQ(item.GetVersionNeeded(), 20);
  // Flag bits 1 and 2 carry the deflate option; super fast sets both, giving 6.
  EXPECT_EQ(item.GetFlagBits(), 6);
  EXPECT_EQ(item.GetCRC32(), crc_of(contents));
  // Inflate the blocks by hand: each is a header byte, LEN, NLEN and LEN bytes.
  std::string bytes(static_cast<std::size_t>(out_.Size()), '\0');
  out_.SetPosition(0);
  out_.ReadBuffer(bytes.data(), out_.Size());
  std::string inflated;
  std::size_t at = 0;
  bool final_block = false;
  // Stored deflate blocks hold at most 65535 bytes each, so 150000 bytes need at least three
  // blocks.
  while (!final_block) {
    ASSERT_LT(at + 5, bytes.size());
    final_block = (bytes[at] & 1) != 0;
    // Bit 0 is the final-block bit; bits 1 and 2 are the block type, which must be zero (stored).
    EXPECT_EQ(bytes[at] & 6, 0);
    std::uint32_t length = test_files::u16_at(bytes, at + 1);
    // NLEN is the one's complement of LEN, so the two XOR to 0xFFFF.
    EXPECT_EQ(length ^ test_files::u16_at(bytes, at + 3), 0xFFFFu);
    inflated += bytes.substr(at + 5, length);
    at += 5 + length;
  }
  // Nothing may follow the final block.
  EXPECT_EQ(at, bytes.size());
  EXPECT_EQ(inflated, contents);
  // The compressed size counts every block header as well as the data.
  EXPECT_EQ(item.GetCompressedSize(), static_cast<std::int64_t>(bytes.size()));
}

// Natively names are UTF-8, and a reader takes an unflagged name for code page 437; the Win32 build's
// names are in the OEM code page, which readers take them for.
TEST_F(PackTest, ANameBeyondAsciiSaysItIsUtf8WhereNamesAreUtf8) {
#ifdef _WIN32
  constexpr std::uint16_t kUtf8 = 0;
#else
  // Bit 11 of the general-purpose flag marks a UTF-8 name.
  constexpr std::uint16_t kUtf8 = 0x800;
#endif
  const struct {
    const char* name;
    std::uint16_t flags;
  } cases[] = {
      {"plain name.txt", 0},
      {"Caf\xC3\xA9.txt", kUtf8},
      {"\xE2\x82\xAC sign.txt", kUtf8},
#ifndef _WIN32
      {"Caf\xE9.txt", 0},  // a name that is no UTF-8 claims nothing
#endif
  };
  for (const auto& c : cases) {
    TKfZipItem& item = Item(c.name, "x");
    TKfVirtualMemoryStream out;
    KfPackFile(archive_, item, out);
    EXPECT_EQ(item.GetFlagBits(), c.flags) << c.name;
  }
  // The deflate level bits join the flag.
  archive_.CompressionMethodToUse = smDeflated;
  archive_.DeflationOption = doMaximum;
  TKfZipItem& deflated = Item("deflated caf\xC3\xA9.txt", "y");
  KfPackFile(archive_, deflated, out_);
  // Maximum deflation adds bit 1 (value 2) to the name flag.
  EXPECT_EQ(deflated.GetFlagBits(), kUtf8 | 2);
}

// The archive's default method is smBestMethod, and even highly repetitive content comes out
// stored: method 0, version 10.
TEST_F(PackTest, TheBestMethodHereIsStoring) {
  TKfZipItem& item = Item("best.txt", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
  ASSERT_EQ(archive_.CompressionMethodToUse, smBestMethod);
  KfPackFile(archive_, item, out_);
  EXPECT_EQ(item.GetMethodNumber(), 0);
  EXPECT_EQ(item.GetVersionNeeded(), 10);
}

// Setting a password makes packing throw before any byte is written.
TEST_F(PackTest, APasswordIsRefusedRatherThanIgnored) {
  archive_.Password = "secret";
  TKfZipItem& item = Item("secret.txt", "secret");
  EXPECT_THROW(KfPackFile(archive_, item, out_), EKfException);
  EXPECT_EQ(out_.Size(), 0);
}

TEST_F(PackTest, AMissingSourceFailsToOpen) {
  TKfZipItem& item = Item("gone.txt", "x");
  (void)platform::delete_file(folder_ + "gone.txt");
  try {
    KfPackFile(archive_, item, out_);
    FAIL() << "no failure";
  } catch (const EFOpenError& e) {
    // The reason is the system's text of the failure, the same on both backends.
    EXPECT_EQ(e.Message, "Cannot open file \"" + folder_ + "gone.txt\". The system cannot find the file specified.");
  }
}

}  // namespace
}  // namespace tarvel::archiver
