#pragma once
// The ZIP kind of the archive: its items keep every value of an entry in their central directory header;
// the archive makes items under the ZIP naming rules (stored names in the OEM code page, "/" between
// folders, never a drive), owns the end record, carries the compression settings, holds the helpers that
// fill each entry, answers the requests for disks and span images, and saves and loads the archive file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archiver/archive/kf_archive.h"
#include "archiver/zip/kf_zip_records.h"

namespace tarvel::archiver {

enum TKfZipSupportedMethod : std::uint8_t { smStored = 0, smDeflated = 1, smBestMethod = 2 };

enum TKfZipDeflationOption : std::uint8_t { doInvalid = 0, doNormal = 1, doMaximum = 2, doFast = 3, doSuperFast = 4 };

// The most that a ZIP entry, or a whole archive that is not spanned, may hold: its 32-bit fields cannot
// describe more, and readers take the all-ones value of a size or offset as a sign of Zip64.
constexpr std::int64_t kKfZipLargestEntry = 0xFFFFFFFE;
constexpr std::int64_t kKfZipLargestArchive = 0xFFFFFFFF;
constexpr int kKfZipMostEntries = 0xFFFF;

class TKfZipItem : public TKfArchiveItem {
 public:
  std::int64_t GetCompressedSize() const override { return Header.CompressedSize; }
  std::uint32_t GetCRC32() const override { return Header.Crc32; }
  std::uint32_t GetExternalFileAttributes() const override { return Header.ExternalFileAttributes; }
  std::string GetStoredName() const override;  // the header's OEM name in the ANSI code page
  bool GetEncrypted() const override { return Header.GetEncrypted(); }
  std::uint16_t GetLastModFileDate() const override { return Header.LastModFileDate; }
  std::uint16_t GetLastModFileTime() const override { return Header.LastModFileTime; }
  std::int64_t GetUncompressedSize() const override { return Header.UncompressedSize; }
  // Sizes from 4 GiB less one byte up cannot be held: EKfZipLimit.
  void SetCompressedSize(std::int64_t value) override;
  void SetCRC32(std::uint32_t value) override { Header.Crc32 = value; }
  void SetExternalFileAttributes(std::uint32_t value) override { Header.ExternalFileAttributes = value; }
  // The text is already in the OEM code page: the header holds it as it goes into the archive.
  void SetStoredName(const std::string& value) override;
  void SetLastModFileDate(std::uint16_t value) override { Header.LastModFileDate = value; }
  void SetLastModFileTime(std::uint16_t value) override { Header.LastModFileTime = value; }
  void SetUncompressedSize(std::int64_t value) override;

  std::uint8_t GetMethodNumber() const { return Header.GetMethodNumber(); }
  void SetMethodNumber(std::uint16_t value) { Header.SetMethodNumber(value); }
  std::uint16_t GetFlagBits() const { return Header.GeneralPurposeBitFlag; }
  void SetFlagBits(std::uint16_t value) { Header.GeneralPurposeBitFlag = value; }
  std::string GetExtraField() const;  // up to its first zero byte
  void SetExtraField(const std::string& value) { Header.SetExtraField(value); }
  std::uint32_t GetHeaderOffset() const { return Header.RelativeOffsetOfLocalHeader; }
  void SetHeaderOffset(std::uint32_t value) { Header.RelativeOffsetOfLocalHeader = value; }
  std::uint16_t GetVersionNeeded() const { return Header.VersionNeededToExtract; }
  void SetVersionNeeded(std::uint16_t value) { Header.VersionNeededToExtract = value; }
  void SetVersionMadeBy(std::uint16_t value) { Header.VersionMadeBy = value; }
  void SetStartDisk(std::uint16_t value) { Header.DiskNumberStart = value; }
  void SetInternalAttributes(std::uint16_t value) { Header.InternalFileAttributes = value; }

  // The item from its central header (EKfZipInvalid for a wrong signature); the source path is the
  // stored name made safe as a relative path.
  void ReadFrom(TStream& stream);
  // A local header from the item's values; its name is byte for byte the central header's, and its
  // method field the whole 16 bits of it.
  void WriteLocalHeader(TStream& stream) const;
  void WriteCentralHeader(TStream& stream) const { Header.WriteTo(stream); }
  void WriteDataDescriptor(TStream& stream) const;

  TKfZipDirectoryFileHeader Header;
};

// Helpers through which the owner fills or reads an entry. Sender is the archive.
using TKfZipInsertHelper = std::function<void(TObject& Sender, TKfArchiveItem& Item, TStream& OutStream)>;
using TKfZipInsertFromStreamHelper =
    std::function<void(TObject& Sender, TKfArchiveItem& Item, TStream& OutStream, TStream* InStream)>;
using TKfZipExtractHelper = std::function<void(TObject& Sender, TKfArchiveItem& Item, const std::string& FileName)>;
using TKfZipExtractToStreamHelper = std::function<void(TObject& Sender, TKfArchiveItem& Item, TStream& Stream)>;
using TKfZipTestHelper = std::function<void(TObject& Sender, TKfArchiveItem& Item)>;
using TKfRequestDiskEvent = std::function<void(TObject& Sender, bool& Abort)>;
using TKfRequestNthDiskEvent = std::function<void(TObject& Sender, std::uint8_t DiskNumber, bool& Abort)>;

class TKfZipArchive : public TKfArchive {
 public:
  TKfZipArchive(const std::string& file_name, std::uint16_t mode);

  std::unique_ptr<TKfArchiveItem> MakeItem(const std::string& file_name) override;
  void UnpackItemAt(int index, const std::string& target_file_name) override;
  void UnpackItemToStreamAt(int index, TStream& stream) override;
  void ReadCentralDirectory() override;
  void WriteArchive() override;
  void VerifyItemAt(int index) override;
  std::string MakeStoredName(const std::string& file_name) override;
  void RequestSpanMedia(TObject& Sender, std::int32_t ImageNumber, std::string& ImageName, bool& Abort) override;
  virtual void AskForLastDisk(bool& abort);
  virtual void AskForDisk(std::uint8_t disk_number, bool& abort);
  virtual void AskForBlankDisk(bool& abort);

  enum class TKfImageDirection { reading, writing };
  void AskForImageName(TKfImageDirection direction, std::int32_t image_number, std::string& image_name, bool& abort);

  // The archive comment; over 65,535 bytes: EKfZipLimit.
  void SetArchiveComment(const std::string& comment);
  const TKfZipDirectoryFileFooter& EndRecord() const { return end_record_; }

  void CallInsertHelper(int index, TStream& out);
  void CallInsertFromStreamHelper(int index, TStream& out);
  void CallUnpackHelper(int index, const std::string& target_file_name);
  void CallUnpackToStreamHelper(int index, TStream& target);
  void CallVerifyHelper(int index);

  std::int64_t LocateEndRecord();
  // Replaces the archive stream by a span stream on the span wanted (disk number, -1 for the last);
  // a cancelled request raises EKfUserAbort.
  void OpenSpanForReading(std::int32_t disk_number);

  TKfZipSupportedMethod CompressionMethodToUse = smBestMethod;
  TKfZipDeflationOption DeflationOption = doNormal;
  std::string Password;  // empty: entries are not encrypted
  std::uint16_t CurrentDisk() const { return current_disk_; }
  bool OnRemovableMedia() const { return removable_media_; }
  bool SpanNamesGenerated() const { return span_names_generated_; }

  TKfZipInsertHelper InsertHelper;
  TKfZipInsertFromStreamHelper InsertFromStreamHelper;
  TKfZipExtractHelper ExtractHelper;
  TKfZipExtractToStreamHelper ExtractToStreamHelper;
  TKfZipTestHelper TestHelper;
  TKfRequestDiskEvent OnRequestLastDisk;
  TKfRequestDiskEvent OnRequestBlankDisk;
  TKfRequestNthDiskEvent OnRequestNthDisk;

 private:
  class SaveRun;
  void ReplaceBySpan(const std::string& name);

  std::uint16_t current_disk_ = 0xFFFF;
  bool removable_media_ = false;
  TKfZipDirectoryFileFooter end_record_;
  bool span_names_generated_ = false;
};

}  // namespace tarvel::archiver
