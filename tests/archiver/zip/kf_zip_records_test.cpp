/*
 * Tests the zip record layer: the backward search for the end-of-central-directory record, the zip
 * and self-extracting probes, and the local, central and footer records' field-by-field writing,
 * reading and length limits. Streams are filled and left at position 3, so each test can check
 * where a search or probe leaves the position. A failed search or any probe must restore it; a
 * successful search leaves the stream at the record.
 */
#include "archiver/zip/kf_zip_records.h"

#include <gtest/gtest.h>

#include "archiver/archive/kf_virtual_memory_stream.h"
#include "archiver/runtime/kf_errors.h"
#include "tarvel/platform/little_endian.h"

namespace tarvel::archiver {
namespace {

// Builds a 22-byte record: a 4-byte signature, 16 bytes of counts, sizes and offsets, and a 2-byte
// comment length. total writes only the low byte at offset 10, the total entry count, so values
// over 255 are cut.
std::string end_record(std::uint16_t comment_length, std::uint16_t total = 0) {
  std::string record = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, static_cast<char>(total), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  platform::append_le16(record, comment_length);
  return record;
}

void fill(TStream& stream, const std::string& bytes) {
  stream.SetSize(0);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  // A nonzero start position, so a restored position can be told apart from zero.
  stream.SetPosition(3);
}

// The record's comment may not run past the stream's end, but bytes may follow it. The real record
// claims 30 while 38 follow ("comment...", the 22-byte false record and 6 dots), and is accepted.
// The false record claims 500 while only 6 follow, and is skipped. A record claiming 6 before a
// 5-byte comment is refused.
TEST(ZipRecordsTest, FindsTheEndRecordOrRestoresThePosition) {
  const std::string filler(100000, 'x');
  std::string bad_candidate = end_record(500);  // claims more comment than follows it
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t expected;
  } cases[] = {
      {"an empty archive", end_record(0), 0},
      {"a stream shorter than a record", "PK\5\6abc", -1},
      {"a comment that fits exactly", filler + end_record(5) + "hello", 100000},
      {"a comment one byte short", filler + end_record(6) + "hello", -1},
      {"a false record nearer the end", filler + end_record(30) + "comment..." + bad_candidate + "......", 100000},
      // 512 bytes from the end a record starts 10 bytes below the first block: it crosses the seam.
      {"a record across two blocks", filler + end_record(500) + std::string(500, 'c'), 100000},
      {"no record at all", filler, -1},
  };
  for (const Case& c : cases) {
    TKfVirtualMemoryStream stream;
    fill(stream, c.bytes);
    EXPECT_EQ(KfLocateEndRecord(stream), c.expected) << c.what;
    EXPECT_EQ(stream.Position(), c.expected >= 0 ? c.expected : 3) << c.what;
  }
}

// A 65535-byte comment puts the record 65557 bytes from the end, so the search must cover the
// whole 16-bit range.
TEST(ZipRecordsTest, FindsARecordWithALongCommentAcrossManyBlocks) {
  TKfVirtualMemoryStream stream;
  std::string comment(65535, 'c');
  fill(stream, std::string(70000, 'd') + end_record(65535) + comment);
  EXPECT_EQ(KfLocateEndRecord(stream), 70000);
}

// Both spanned-archive openings give akSpannedZip. An executable header with an end record after
// it is a plain zip to KfProbeZip and self-extracting to the other probe.
TEST(ZipRecordsTest, ProbesTheKindOfAStream) {
  struct Case {
    std::string bytes;
    TKfArchiveKind zip;
    TKfArchiveKind self_extracting;
  } cases[] = {
      {end_record(0), akZip, akUnknown},
      {std::string("PK\7\x08") + "rest", akSpannedZip, akUnknown},
      {std::string("PK00") + "rest", akSpannedZip, akUnknown},
      {"MZ program" + end_record(0), akZip, akSelfExtractingZip},
      {"\x7F" "ELF program" + end_record(0), akZip, akSelfExtractingZip},
      {"MZ program without an archive", akUnknown, akUnknown},
      {"plain text", akUnknown, akUnknown},
  };
  for (const Case& c : cases) {
    TKfVirtualMemoryStream stream;
    fill(stream, c.bytes);
    EXPECT_EQ(KfProbeZip(stream), c.zip) << c.bytes;
    EXPECT_EQ(KfProbeSelfExtractingZip(stream), c.self_extracting) << c.bytes;
    EXPECT_EQ(stream.Position(), 3);
  }
}

// Only the low seven bits are kept: 200 is 128 + 72.
TEST(ZipRecordsTest, MethodNumbersKeepTheirLowSevenBits) {
  TKfZipLocalFileHeader header;
  header.SetMethodNumber(8);
  EXPECT_EQ(header.GetMethodNumber(), 8);
  header.SetMethodNumber(200);
  EXPECT_EQ(header.CompressionMethod, 72);
}

TEST(ZipRecordsTest, ACentralHeaderIsWrittenAndReadFieldByField) {
  TKfZipDirectoryFileHeader written;
  written.VersionMadeBy = 0x0014;
  written.VersionNeededToExtract = 10;
  written.GeneralPurposeBitFlag = 6;
  // The raw field goes through WriteTo and ReadFrom unmasked, so 0x0108 reads back whole.
  written.CompressionMethod = 0x0108;
  written.LastModFileTime = 0x20A3;
  written.LastModFileDate = 0x2A43;
  written.Crc32 = 0xCBF43926;
  written.CompressedSize = 9;
  written.UncompressedSize = 9;
  written.DiskNumberStart = 2;
  written.InternalFileAttributes = 1;
  written.ExternalFileAttributes = 0x21;
  written.RelativeOffsetOfLocalHeader = 0x01020304;
  written.SetStoredName("dir/name.txt");
  written.SetFileComment("note");
  TKfVirtualMemoryStream stream;
  written.WriteTo(stream);
  EXPECT_EQ(stream.Size(), written.RecordSize());
  // The 46 fixed bytes, the 12-byte name and the 4-byte comment; there is no extra field.
  EXPECT_EQ(written.RecordSize(), 46 + 12 + 4);
  stream.SetPosition(0);
  TKfZipDirectoryFileHeader read;
  read.ReadFrom(stream);
  EXPECT_TRUE(read.SignatureMatches());
  EXPECT_EQ(read.CompressionMethod, 0x0108);
  EXPECT_EQ(read.Crc32, 0xCBF43926u);
  EXPECT_EQ(read.ExternalFileAttributes, 0x21u);
  EXPECT_EQ(read.RelativeOffsetOfLocalHeader, 0x01020304u);
  EXPECT_EQ(read.DiskNumberStart, 2);
  EXPECT_EQ(read.StoredName(), "dir/name.txt");
  EXPECT_EQ(read.ExtraField(), "");
  EXPECT_EQ(read.FileComment(), "note");
  // Reading consumes exactly the bytes that were written.
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST(ZipRecordsTest, AWrongSignatureFailsAfterTheVariablePartsWereRead) {
  // The 20 padding bytes let the reader get through the variable parts; it throws only afterwards,
  // with Signature already filled in.
  TKfZipLocalFileHeader local;  // a local header where a central one is expected
  local.SetStoredName("abc");
  TKfVirtualMemoryStream stream;
  local.WriteTo(stream);
  stream.WriteBuffer("0123456789ABCDEFGHIJ", 20);
  stream.SetPosition(0);
  TKfZipDirectoryFileHeader read;
  EXPECT_THROW(read.ReadFrom(stream), EKfZipInvalid);
  EXPECT_EQ(read.Signature, kKfLocalHeaderSignature);
  TKfZipDirectoryFileFooter footer;
  stream.SetPosition(0);
  EXPECT_THROW(footer.ReadFrom(stream), EKfZipInvalid);
}

// Exactly 65535 fits. A longer name or comment throws EKfZipLimit and leaves the stored length as
// it was.
TEST(ZipRecordsTest, LengthsOverSixteenBitsAreRefused) {
  TKfZipLocalFileHeader header;
  EXPECT_NO_THROW(header.SetStoredName(std::string(65535, 'n')));
  EXPECT_THROW(header.SetStoredName(std::string(65536, 'n')), EKfZipLimit);
  EXPECT_EQ(header.FileNameLength(), 65535);
  TKfZipDirectoryFileFooter footer;
  EXPECT_THROW(footer.SetArchiveComment(std::string(70000, 'c')), EKfZipLimit);
  EXPECT_EQ(footer.ArchiveCommentLength(), 0);
}

}  // namespace
}  // namespace tarvel::archiver
