#pragma once
// The records of a ZIP archive (local file header, central directory file header, end of central
// directory record, data descriptor), each moved between memory and a stream field by field,
// little-endian, and the search that recognises an archive by its end record. No Zip64 record and no
// encryption header exists here; the extra field is carried as opaque bytes.
#include <cstdint>
#include <string>

#include "archiver/runtime/kf_streams.h"

namespace tarvel::archiver {

constexpr std::uint32_t kKfLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kKfCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kKfEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kKfSpanningSignature = 0x08074B50;
constexpr std::uint32_t kKfSingleSegmentSignature = 0x30304B50;  // only recognised on reading
constexpr std::uint32_t kKfZip64LocatorSignature = 0x07064B50;   // only recognised on reading

constexpr std::int64_t kKfLocalHeaderSize = 30;
constexpr std::int64_t kKfCentralHeaderSize = 46;
constexpr std::int64_t kKfEndRecordSize = 22;
constexpr std::int64_t kKfDataDescriptorSize = 12;

// Bit 11 of the general-purpose flag: the entry's name is UTF-8, not code page 437.
constexpr std::uint16_t kKfZipUtf8NameFlag = 0x0800;

// The most that a 16-bit length or count of the format holds.
constexpr std::int64_t kKfZipMaxLength = 0xFFFF;

// The kind of an archive file, as its name or its content tells.
enum TKfArchiveKind : std::uint8_t {
  akUnknown = 0,
  akZip = 1,
  akSpannedZip = 2,
  akSelfExtractingZip = 3,
  akTar = 4,
  akGzip = 5,
  akGzippedTar = 6,
  akCab = 7,
};

// The fields that both entry headers carry. Names and extra fields are held as their bytes; their
// lengths are the lengths of those bytes, so a record can never claim more than it holds.
class TKfZipFileHeader {
 public:
  virtual ~TKfZipFileHeader() = default;

  std::uint8_t GetMethodNumber() const { return static_cast<std::uint8_t>(CompressionMethod & 0xFF); }
  void SetMethodNumber(std::uint16_t method) { CompressionMethod = static_cast<std::uint16_t>(method & 0x7F); }
  bool GetEncrypted() const { return (GeneralPurposeBitFlag & 1) != 0; }
  bool SignatureMatches() const { return Signature == ExpectedSignature; }
  // A name or extra field over 65,535 bytes cannot be held by the format: EKfException.
  void SetStoredName(const std::string& name);
  void SetExtraField(const std::string& extra);
  const std::string& StoredName() const { return file_name_; }
  const std::string& ExtraField() const { return extra_field_; }
  std::uint16_t FileNameLength() const { return static_cast<std::uint16_t>(file_name_.size()); }
  std::uint16_t ExtraFieldLength() const { return static_cast<std::uint16_t>(extra_field_.size()); }

  std::uint32_t ExpectedSignature = 0;
  std::uint32_t Signature = 0;
  std::uint16_t VersionNeededToExtract = 0;
  std::uint16_t GeneralPurposeBitFlag = 0;
  std::uint16_t CompressionMethod = 0;
  std::uint16_t LastModFileTime = 0;
  std::uint16_t LastModFileDate = 0;
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;

 protected:
  // The fields that both headers hold in the same order: from the version needed to extract to the
  // extra field's length.
  void AppendSharedFields(std::string& out) const;

  std::string file_name_;
  std::string extra_field_;
};

class TKfZipLocalFileHeader : public TKfZipFileHeader {
 public:
  TKfZipLocalFileHeader() { ExpectedSignature = kKfLocalHeaderSignature; }
  // The 30 fixed bytes, the name and the extra field.
  void WriteTo(TStream& stream) const;
};

class TKfZipDirectoryFileHeader : public TKfZipFileHeader {
 public:
  TKfZipDirectoryFileHeader() { ExpectedSignature = kKfCentralHeaderSignature; }
  // The 46 fixed bytes, name, extra field and comment.
  void WriteTo(TStream& stream) const;
  // Reads the fixed part and the variable parts; a wrong signature then raises EKfZipInvalid, the
  // record keeping what was read. A record cut short by the end of the stream keeps 0 where nothing
  // arrived.
  void ReadFrom(TStream& stream);
  void SetFileComment(const std::string& comment);
  const std::string& FileComment() const { return file_comment_; }
  std::uint16_t FileCommentLength() const { return static_cast<std::uint16_t>(file_comment_.size()); }
  std::int64_t RecordSize() const {
    return kKfCentralHeaderSize + FileNameLength() + ExtraFieldLength() + FileCommentLength();
  }

  std::uint16_t VersionMadeBy = 0;
  std::uint16_t DiskNumberStart = 0;
  std::uint16_t InternalFileAttributes = 0;
  std::uint32_t ExternalFileAttributes = 0;
  std::uint32_t RelativeOffsetOfLocalHeader = 0;

 private:
  std::string file_comment_;
};

class TKfZipDirectoryFileFooter {
 public:
  void WriteTo(TStream& stream) const;
  void ReadFrom(TStream& stream);  // EKfZipInvalid for a wrong signature, after the comment was read
  bool SignatureMatches() const { return Signature == ExpectedSignature; }
  void SetArchiveComment(const std::string& comment);  // over 65,535 bytes: EKfException
  const std::string& ArchiveComment() const { return archive_comment_; }
  std::uint16_t ArchiveCommentLength() const { return static_cast<std::uint16_t>(archive_comment_.size()); }

  std::uint32_t ExpectedSignature = kKfEndRecordSignature;
  std::uint32_t Signature = 0;
  std::uint16_t NumberOfThisDisk = 0;
  std::uint16_t DirectoryStartDisk = 0;
  std::uint16_t RecordsOnThisDisk = 0;
  std::uint16_t TotalRecords = 0;
  std::uint32_t DirectorySize = 0;
  std::uint32_t DirectoryOffset = 0;

 private:
  std::string archive_comment_;
};

struct TKfZipDataDescriptor {
  std::uint32_t Crc32 = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  void WriteTo(TStream& stream) const;
};

// Offset of the end of central directory record, or -1. On success the stream is positioned at the
// record; on failure its position is restored. On a span stream the search stays inside the current
// span, and stays so when a record was found.
std::int64_t KfLocateEndRecord(TStream& stream);
// Where the central directory before the end record at the offset ends: at the end record, or where
// the Zip64 end record starts that a locator right before it names (zip writes both when it streams,
// even when every value fits the plain record). The position is restored.
std::int64_t KfDirectoryEnd(TStream& stream, std::int64_t end_record_offset);
// akSpannedZip, akZip or akUnknown; the position is restored.
TKfArchiveKind KfProbeZip(TStream& stream);
// akSelfExtractingZip for a program ("MZ" or ELF) that ends in a zip archive, else akUnknown.
TKfArchiveKind KfProbeSelfExtractingZip(TStream& stream);

}  // namespace tarvel::archiver
