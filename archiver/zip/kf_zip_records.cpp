/*
 * Moves the ZIP records between memory and streams, and finds an archive by its end record. Each
 * writer builds its record in one string (signature, then the fields little-endian in format
 * order, then the variable bytes) and writes it with a single call. Each reader takes the fixed
 * part into a zero-filled buffer, decodes it with a little-endian reader, reads the variable parts
 * by the lengths just decoded, and checks the signature last. KfLocateEndRecord scans backwards
 * from the end; KfDirectoryEnd and both probes build on the offset it finds, and they put the
 * stream's position back.
 */
#include "archiver/zip/kf_zip_records.h"

#include <algorithm>
#include <vector>

#include "archiver/archive/kf_span_stream.h"
#include "archiver/runtime/kf_errors.h"
#include "tarvel/platform/little_endian.h"

namespace tarvel::archiver {

using platform::append_le16;
using platform::append_le32;
using platform::load_le16;
using platform::load_le32;

namespace {

void write_record(TStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// The fixed part of a record; what the stream does not deliver stays 0.
std::vector<std::uint8_t> read_fixed(TStream& stream, std::int64_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
  stream.Read(bytes.data(), size);
  return bytes;
}

// A length of 0 gives an empty string without touching the stream; a short read leaves '\0' bytes
// at the end of the string.
std::string read_bytes(TStream& stream, std::uint16_t length) {
  std::string text(length, '\0');
  if (length != 0) stream.Read(text.data(), length);
  return text;
}

// The format stores these lengths in 16-bit fields, and the length getters cast the size to
// uint16_t, so a longer value would be written with a truncated length; refusing it here keeps
// every held string at 65,535 bytes or fewer.
void check_length(const std::string& bytes, const char* what) {
  if (static_cast<std::int64_t>(bytes.size()) > kKfZipMaxLength)
    throw EKfZipLimit(std::string("Cannot insert file - ") + what + " is longer than 65535 bytes");
}

}  // namespace

void TKfZipFileHeader::SetStoredName(const std::string& name) {
  check_length(name, "the stored name");
  file_name_ = name;
}

void TKfZipFileHeader::SetExtraField(const std::string& extra) {
  check_length(extra, "the extra field");
  extra_field_ = extra;
}

// Both header writers call this right after their own leading fields, so the shared order lives in
// one place.
void TKfZipFileHeader::AppendSharedFields(std::string& out) const {
  append_le16(out, VersionNeededToExtract);
  append_le16(out, GeneralPurposeBitFlag);
  append_le16(out, CompressionMethod);
  append_le16(out, LastModFileTime);
  append_le16(out, LastModFileDate);
  append_le32(out, Crc32);
  append_le32(out, CompressedSize);
  append_le32(out, UncompressedSize);
  // The lengths come from the held strings, so the counts written always match the bytes that the
  // callers append after the fixed part.
  append_le16(out, FileNameLength());
  append_le16(out, ExtraFieldLength());
}

void TKfZipLocalFileHeader::WriteTo(TStream& stream) const {
  std::string out;
  append_le32(out, ExpectedSignature);
  AppendSharedFields(out);
  out += file_name_;
  out += extra_field_;
  write_record(stream, out);
}

void TKfZipDirectoryFileHeader::SetFileComment(const std::string& comment) {
  check_length(comment, "the file comment");
  file_comment_ = comment;
}

// The central header puts VersionMadeBy between the signature and the shared fields, and puts the
// comment length, disk, attributes and local header offset after them.
void TKfZipDirectoryFileHeader::WriteTo(TStream& stream) const {
  std::string out;
  append_le32(out, ExpectedSignature);
  append_le16(out, VersionMadeBy);
  AppendSharedFields(out);
  append_le16(out, FileCommentLength());
  append_le16(out, DiskNumberStart);
  append_le16(out, InternalFileAttributes);
  append_le32(out, ExternalFileAttributes);
  append_le32(out, RelativeOffsetOfLocalHeader);
  out += file_name_;
  out += extra_field_;
  out += file_comment_;
  write_record(stream, out);
}

// The lengths have to be decoded before the variable parts can be read. The signature is checked
// only at the end, so even a failed record has consumed its full claimed length from the stream.
void TKfZipDirectoryFileHeader::ReadFrom(TStream& stream) {
  std::vector<std::uint8_t> fixed = read_fixed(stream, kKfCentralHeaderSize);
  platform::LittleEndianReader in(fixed.data());
  Signature = in.u32();
  VersionMadeBy = in.u16();
  VersionNeededToExtract = in.u16();
  GeneralPurposeBitFlag = in.u16();
  CompressionMethod = in.u16();
  LastModFileTime = in.u16();
  LastModFileDate = in.u16();
  Crc32 = in.u32();
  CompressedSize = in.u32();
  UncompressedSize = in.u32();
  std::uint16_t name_length = in.u16();
  std::uint16_t extra_length = in.u16();
  std::uint16_t comment_length = in.u16();
  DiskNumberStart = in.u16();
  InternalFileAttributes = in.u16();
  ExternalFileAttributes = in.u32();
  RelativeOffsetOfLocalHeader = in.u32();
  file_name_ = read_bytes(stream, name_length);
  extra_field_ = read_bytes(stream, extra_length);
  file_comment_ = read_bytes(stream, comment_length);
  if (!SignatureMatches()) throw EKfZipInvalid();
}

void TKfZipDirectoryFileFooter::SetArchiveComment(const std::string& comment) {
  check_length(comment, "the archive comment");
  archive_comment_ = comment;
}

void TKfZipDirectoryFileFooter::WriteTo(TStream& stream) const {
  std::string out;
  append_le32(out, ExpectedSignature);
  append_le16(out, NumberOfThisDisk);
  append_le16(out, DirectoryStartDisk);
  append_le16(out, RecordsOnThisDisk);
  append_le16(out, TotalRecords);
  append_le32(out, DirectorySize);
  append_le32(out, DirectoryOffset);
  append_le16(out, ArchiveCommentLength());
  out += archive_comment_;
  write_record(stream, out);
}

void TKfZipDirectoryFileFooter::ReadFrom(TStream& stream) {
  std::vector<std::uint8_t> fixed = read_fixed(stream, kKfEndRecordSize);
  platform::LittleEndianReader in(fixed.data());
  Signature = in.u32();
  NumberOfThisDisk = in.u16();
  DirectoryStartDisk = in.u16();
  RecordsOnThisDisk = in.u16();
  TotalRecords = in.u16();
  DirectorySize = in.u32();
  DirectoryOffset = in.u32();
  // The comment length is the last fixed field (bytes 20 and 21) and goes straight into the
  // comment read.
  archive_comment_ = read_bytes(stream, in.u16());
  if (!SignatureMatches()) throw EKfZipInvalid();
}

void TKfZipDataDescriptor::WriteTo(TStream& stream) const {
  std::string out;
  append_le32(out, Crc32);
  append_le32(out, CompressedSize);
  append_le32(out, UncompressedSize);
  write_record(stream, out);
}

std::int64_t KfLocateEndRecord(TStream& stream) {
  constexpr std::int64_t kLargestBlock = 65536;
  constexpr std::int64_t kFirstBlock = 512;
  // A record that starts up to 21 bytes below a block's start lies whole in the block below it.
  constexpr std::int64_t kOverlap = kKfEndRecordSize - 1;

  // Setting IgnoreSpanning keeps Size and reads inside the current span. It is restored only on
  // the path that finds nothing.
  auto* span = dynamic_cast<TKfSpanStream*>(&stream);
  bool ignored_before = span != nullptr && span->IgnoreSpanning;
  if (span != nullptr) span->IgnoreSpanning = true;
  std::int64_t remembered = stream.Position();
  std::int64_t size = stream.Size();
  std::int64_t largest = kLargestBlock;
  // On a span stream smaller than 64 KiB, the blocks never grow past the stream's size.
  if (span != nullptr && size > 0 && size < kLargestBlock) largest = size;

  auto found_at = [&](std::int64_t offset) {
    stream.SetPosition(offset);
    return offset;
  };

  // A file written by this system has no comment: its record is the last 22 bytes.
  if (size >= kKfEndRecordSize) {
    std::uint8_t tail[kKfEndRecordSize] = {};
    stream.SetPosition(size - kKfEndRecordSize);
    // Bytes 20 and 21 are the comment length; requiring 0 means the record fills exactly the last
    // 22 bytes.
    if (stream.Read(tail, kKfEndRecordSize) == kKfEndRecordSize && load_le32(tail) == kKfEndRecordSignature &&
        tail[20] == 0 && tail[21] == 0)
      return found_at(size - kKfEndRecordSize);
  }

  std::vector<std::uint8_t> block;
  std::int64_t block_size = kFirstBlock;
  std::int64_t block_end = size;
  std::int64_t examined_below = size;  // every candidate from here up has been examined
  while (size >= kKfEndRecordSize) {
    std::int64_t block_start = std::max<std::int64_t>(0, block_end - block_size);
    block.assign(static_cast<std::size_t>(block_end - block_start), 0);
    stream.SetPosition(block_start);
    std::int64_t got = stream.Read(block.data(), block_end - block_start);
    // This is the highest offset still unexamined whose 22 bytes lie in the block. For example,
    // with size 1000 the first block is 488..1000 and the highest offset is min(999, 978) = 978;
    // the next block is 0..509 and its highest offset is min(487, 487) = 487.
    std::int64_t highest = std::min(examined_below - 1, block_start + got - kKfEndRecordSize);
    for (std::int64_t at = highest; at >= block_start; --at) {
      const std::uint8_t* candidate = block.data() + (at - block_start);
      if (at + kKfEndRecordSize > size || load_le32(candidate) != kKfEndRecordSignature) continue;
      std::int64_t comment_length = load_le16(candidate + 20);
      // A signature counts only if its comment fits in the bytes after the record; a match whose
      // comment would run past the end is skipped, and the search goes lower.
      if (comment_length <= size - (at + kKfEndRecordSize)) return found_at(at);
    }
    examined_below = block_start;
    if (block_start == 0) break;
    // The next block reaches 21 bytes into the one just read, so a record that straddles the
    // boundary is read whole.
    block_end = block_start + kOverlap;
    // Block sizes run 512, 1024, 2048 and so on, capped at largest.
    block_size = std::min(block_size * 2, largest);
  }
  stream.SetPosition(remembered);
  if (span != nullptr) span->IgnoreSpanning = ignored_before;
  return -1;
}

std::int64_t KfDirectoryEnd(TStream& stream, std::int64_t end_record_offset) {
  constexpr std::int64_t kLocatorSize = 20;
  // An end record within the first 20 bytes has no room for a locator before it.
  if (end_record_offset < kLocatorSize) return end_record_offset;
  std::int64_t remembered = stream.Position();
  std::uint8_t locator[kLocatorSize] = {};
  stream.SetPosition(end_record_offset - kLocatorSize);
  bool read = stream.Read(locator, kLocatorSize) == kLocatorSize;
  stream.SetPosition(remembered);
  // The locator's 8-byte offset starts at byte 8. An offset whose high half (bytes 12 to 15) is
  // not 0 is ignored, and so is any block without the locator signature.
  if (!read || load_le32(locator) != kKfZip64LocatorSignature || load_le32(locator + 12) != 0) return end_record_offset;
  std::int64_t record = load_le32(locator + 8);
  // A named offset at or past the locator's start is rejected, and the directory is taken to end
  // at the end record.
  return record < end_record_offset - kLocatorSize ? record : end_record_offset;
}

TKfArchiveKind KfProbeZip(TStream& stream) {
  std::int64_t remembered = stream.Position();
  TKfArchiveKind kind = akUnknown;
  std::uint8_t head[4] = {};
  stream.SetPosition(0);
  // A leading spanning or single-segment marker decides the kind before any end record is sought.
  if (stream.Read(head, 4) == 4 && (load_le32(head) == kKfSpanningSignature || load_le32(head) == kKfSingleSegmentSignature)) {
    kind = akSpannedZip;
  } else if (KfLocateEndRecord(stream) >= 0) {
    TKfZipDirectoryFileFooter footer;
    // The exception is swallowed because SignatureMatches after the read makes the decision.
    try {
      footer.ReadFrom(stream);
    } catch (const EKfZipInvalid&) {
    }
    if (footer.SignatureMatches()) kind = akZip;
  }
  stream.SetPosition(remembered);
  return kind;
}

TKfArchiveKind KfProbeSelfExtractingZip(TStream& stream) {
  std::int64_t remembered = stream.Position();
  std::uint8_t head[4] = {};
  stream.SetPosition(0);
  std::int64_t got = stream.Read(head, 4);
  // The MZ check needs 2 bytes and the ELF check needs all 4.
  bool program = (got >= 2 && head[0] == 'M' && head[1] == 'Z') ||
                 (got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
  TKfArchiveKind kind = program && KfProbeZip(stream) == akZip ? akSelfExtractingZip : akUnknown;
  stream.SetPosition(remembered);
  return kind;
}

}  // namespace tarvel::archiver
