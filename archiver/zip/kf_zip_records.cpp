#include "archiver/zip/kf_zip_records.h"

#include <algorithm>
#include <vector>

#include "archiver/archive/kf_errors.h"
#include "archiver/archive/kf_span_stream.h"

namespace tarvel::archiver {

namespace {

// Little-endian fields into a byte buffer and out of it.
class FieldWriter {
 public:
  void U16(std::uint16_t value) {
    bytes_ += static_cast<char>(value & 0xFF);
    bytes_ += static_cast<char>(value >> 8);
  }
  void U32(std::uint32_t value) {
    U16(static_cast<std::uint16_t>(value & 0xFFFF));
    U16(static_cast<std::uint16_t>(value >> 16));
  }
  void Bytes(const std::string& text) { bytes_ += text; }
  void WriteTo(TStream& stream) const { stream.WriteBuffer(bytes_.data(), static_cast<std::int64_t>(bytes_.size())); }

 private:
  std::string bytes_;
};

class FieldReader {
 public:
  explicit FieldReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint16_t U16() {
    std::uint16_t value = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
    at_ += 2;
    return value;
  }
  std::uint32_t U32() {
    std::uint32_t low = U16();
    return low | (static_cast<std::uint32_t>(U16()) << 16);
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
};

// The fixed part of a record; what the stream does not deliver stays 0.
std::vector<std::uint8_t> read_fixed(TStream& stream, std::int64_t size) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size), 0);
  stream.Read(bytes.data(), size);
  return bytes;
}

std::string read_bytes(TStream& stream, std::uint16_t length) {
  std::string text(length, '\0');
  if (length != 0) stream.Read(text.data(), length);
  return text;
}

void check_length(const std::string& bytes, const char* what) {
  if (static_cast<std::int64_t>(bytes.size()) > kKfZipMaxLength)
    throw EKfZipLimit(std::string("Cannot insert file - ") + what + " is longer than 65535 bytes");
}

std::uint32_t u32_at(const std::uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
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

void TKfZipLocalFileHeader::WriteTo(TStream& stream) const {
  FieldWriter out;
  out.U32(ExpectedSignature);
  out.U16(VersionNeededToExtract);
  out.U16(GeneralPurposeBitFlag);
  out.U16(CompressionMethod);
  out.U16(LastModFileTime);
  out.U16(LastModFileDate);
  out.U32(Crc32);
  out.U32(CompressedSize);
  out.U32(UncompressedSize);
  out.U16(FileNameLength());
  out.U16(ExtraFieldLength());
  out.Bytes(file_name_);
  out.Bytes(extra_field_);
  out.WriteTo(stream);
}

void TKfZipDirectoryFileHeader::SetFileComment(const std::string& comment) {
  check_length(comment, "the file comment");
  file_comment_ = comment;
}

void TKfZipDirectoryFileHeader::WriteTo(TStream& stream) const {
  FieldWriter out;
  out.U32(ExpectedSignature);
  out.U16(VersionMadeBy);
  out.U16(VersionNeededToExtract);
  out.U16(GeneralPurposeBitFlag);
  out.U16(CompressionMethod);
  out.U16(LastModFileTime);
  out.U16(LastModFileDate);
  out.U32(Crc32);
  out.U32(CompressedSize);
  out.U32(UncompressedSize);
  out.U16(FileNameLength());
  out.U16(ExtraFieldLength());
  out.U16(FileCommentLength());
  out.U16(DiskNumberStart);
  out.U16(InternalFileAttributes);
  out.U32(ExternalFileAttributes);
  out.U32(RelativeOffsetOfLocalHeader);
  out.Bytes(file_name_);
  out.Bytes(extra_field_);
  out.Bytes(file_comment_);
  out.WriteTo(stream);
}

void TKfZipDirectoryFileHeader::ReadFrom(TStream& stream) {
  std::vector<std::uint8_t> fixed = read_fixed(stream, kKfCentralHeaderSize);
  FieldReader in(fixed);
  Signature = in.U32();
  VersionMadeBy = in.U16();
  VersionNeededToExtract = in.U16();
  GeneralPurposeBitFlag = in.U16();
  CompressionMethod = in.U16();
  LastModFileTime = in.U16();
  LastModFileDate = in.U16();
  Crc32 = in.U32();
  CompressedSize = in.U32();
  UncompressedSize = in.U32();
  std::uint16_t name_length = in.U16();
  std::uint16_t extra_length = in.U16();
  std::uint16_t comment_length = in.U16();
  DiskNumberStart = in.U16();
  InternalFileAttributes = in.U16();
  ExternalFileAttributes = in.U32();
  RelativeOffsetOfLocalHeader = in.U32();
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
  FieldWriter out;
  out.U32(ExpectedSignature);
  out.U16(NumberOfThisDisk);
  out.U16(DirectoryStartDisk);
  out.U16(RecordsOnThisDisk);
  out.U16(TotalRecords);
  out.U32(DirectorySize);
  out.U32(DirectoryOffset);
  out.U16(ArchiveCommentLength());
  out.Bytes(archive_comment_);
  out.WriteTo(stream);
}

void TKfZipDirectoryFileFooter::ReadFrom(TStream& stream) {
  std::vector<std::uint8_t> fixed = read_fixed(stream, kKfEndRecordSize);
  FieldReader in(fixed);
  Signature = in.U32();
  NumberOfThisDisk = in.U16();
  DirectoryStartDisk = in.U16();
  RecordsOnThisDisk = in.U16();
  TotalRecords = in.U16();
  DirectorySize = in.U32();
  DirectoryOffset = in.U32();
  archive_comment_ = read_bytes(stream, in.U16());
  if (!SignatureMatches()) throw EKfZipInvalid();
}

void TKfZipDataDescriptor::WriteTo(TStream& stream) const {
  FieldWriter out;
  out.U32(Crc32);
  out.U32(CompressedSize);
  out.U32(UncompressedSize);
  out.WriteTo(stream);
}

std::int64_t KfLocateEndRecord(TStream& stream) {
  constexpr std::int64_t kLargestBlock = 65536;
  constexpr std::int64_t kFirstBlock = 512;
  // A record that starts up to 21 bytes below a block's start lies whole in the block below it.
  constexpr std::int64_t kOverlap = kKfEndRecordSize - 1;

  auto* span = dynamic_cast<TKfSpanStream*>(&stream);
  bool ignored_before = span != nullptr && span->IgnoreSpanning;
  if (span != nullptr) span->IgnoreSpanning = true;
  std::int64_t remembered = stream.Position();
  std::int64_t size = stream.Size();
  std::int64_t largest = kLargestBlock;
  if (span != nullptr && size > 0 && size < kLargestBlock) largest = size;

  auto found_at = [&](std::int64_t offset) {
    stream.SetPosition(offset);
    return offset;
  };

  // A file written by this system has no comment: its record is the last 22 bytes.
  if (size >= kKfEndRecordSize) {
    std::uint8_t tail[kKfEndRecordSize] = {};
    stream.SetPosition(size - kKfEndRecordSize);
    if (stream.Read(tail, kKfEndRecordSize) == kKfEndRecordSize && u32_at(tail) == kKfEndRecordSignature &&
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
    std::int64_t highest = std::min(examined_below - 1, block_start + got - kKfEndRecordSize);
    for (std::int64_t at = highest; at >= block_start; --at) {
      const std::uint8_t* candidate = block.data() + (at - block_start);
      if (at + kKfEndRecordSize > size || u32_at(candidate) != kKfEndRecordSignature) continue;
      std::int64_t comment_length = candidate[20] | (candidate[21] << 8);
      if (comment_length <= size - (at + kKfEndRecordSize)) return found_at(at);
    }
    examined_below = block_start;
    if (block_start == 0) break;
    block_end = block_start + kOverlap;
    block_size = std::min(block_size * 2, largest);
  }
  stream.SetPosition(remembered);
  if (span != nullptr) span->IgnoreSpanning = ignored_before;
  return -1;
}

std::int64_t KfDirectoryEnd(TStream& stream, std::int64_t end_record_offset) {
  constexpr std::int64_t kLocatorSize = 20;
  if (end_record_offset < kLocatorSize) return end_record_offset;
  std::int64_t remembered = stream.Position();
  std::uint8_t locator[kLocatorSize] = {};
  stream.SetPosition(end_record_offset - kLocatorSize);
  bool read = stream.Read(locator, kLocatorSize) == kLocatorSize;
  stream.SetPosition(remembered);
  if (!read || u32_at(locator) != kKfZip64LocatorSignature || u32_at(locator + 12) != 0) return end_record_offset;
  std::int64_t record = u32_at(locator + 8);
  return record < end_record_offset - kLocatorSize ? record : end_record_offset;
}

TKfArchiveKind KfProbeZip(TStream& stream) {
  std::int64_t remembered = stream.Position();
  TKfArchiveKind kind = akUnknown;
  std::uint8_t head[4] = {};
  stream.SetPosition(0);
  if (stream.Read(head, 4) == 4 && (u32_at(head) == kKfSpanningSignature || u32_at(head) == kKfSingleSegmentSignature)) {
    kind = akSpannedZip;
  } else if (KfLocateEndRecord(stream) >= 0) {
    TKfZipDirectoryFileFooter footer;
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
  bool program = (got >= 2 && head[0] == 'M' && head[1] == 'Z') ||
                 (got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
  TKfArchiveKind kind = program && KfProbeZip(stream) == akZip ? akSelfExtractingZip : akUnknown;
  stream.SetPosition(remembered);
  return kind;
}

}  // namespace tarvel::archiver
