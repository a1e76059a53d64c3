/*
 * Implements the ZIP item's accessors over its central directory header, and the ZIP archive's
 * item making, helper dispatch and media requests. Item setters write into Header, and the size
 * and name setters also update the base item; sizes are range-checked before they are narrowed.
 * Each Call*Helper method looks up the item by index and runs the installed helper, raising when
 * none is set; unpack and verify go through these. Span media requests are routed by direction and
 * media kind to disk prompts or image-name requests, and each of these uses an installed event in
 * place of a message box.
 */
#include "archiver/zip/kf_zip_archive.h"

#include "archiver/files/kf_drives.h"
#include "archiver/files/kf_paths.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/message_box.h"

namespace tarvel::archiver {

namespace {

// Disk prompts are task-modal and have no owner window.
constexpr unsigned kMbTaskModal = 0x2000;

// True only when the user picks Cancel; any other result lets the caller go on.
bool asked_to_cancel(const std::string& text, const std::string& caption) {
  return platform::message_box(text, caption, platform::kMbOkCancel | kMbTaskModal) == platform::kIdCancel;
}

// Negative values and anything above kKfZipLargestEntry raise before the narrowing cast, so the
// cast never truncates: 0xFFFFFFFE is kept, 0xFFFFFFFF raises.
std::uint32_t checked_size(std::int64_t value) {
  if (value < 0 || value > kKfZipLargestEntry)
    throw EKfZipLimit("Cannot insert file - a ZIP entry must be smaller than 4 GiB");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string TKfZipItem::GetStoredName() const {
  const std::string& name = Header.StoredName();
  // Under ANSI file APIs the header's OEM bytes are converted for the caller; otherwise the name
  // is returned as stored.
  return platform::file_apis_ansi() ? platform::oem_to_ansi(name) : name;
}

void TKfZipItem::SetCompressedSize(std::int64_t value) { Header.CompressedSize = checked_size(value); }

void TKfZipItem::SetUncompressedSize(std::int64_t value) {
  // The header is set first, so an out-of-range size raises before the base item changes.
  Header.UncompressedSize = checked_size(value);
  TKfArchiveItem::SetUncompressedSize(value);
}

void TKfZipItem::SetStoredName(const std::string& value) {
  Header.SetStoredName(value);
  TKfArchiveItem::SetStoredName(value);
}

std::string TKfZipItem::GetExtraField() const {
  const std::string& extra = Header.ExtraField();
  // With no zero byte, find gives npos and substr returns the whole field; an empty field gives an
  // empty string.
  return extra.substr(0, extra.find('\0'));
}

void TKfZipItem::ReadFrom(TStream& stream) {
  Header.ReadFrom(stream);
  // The base setter is called directly, so the header name is not rewritten by this class's
  // SetStoredName.
  TKfArchiveItem::SetStoredName(Header.StoredName());
  SetLastModFileTime(Header.LastModFileTime);
  SetLastModFileDate(Header.LastModFileDate);
  // The source path is derived from the converted (ANSI) name, not from the raw header bytes.
  SourcePath = KfSafeRelativePath(GetStoredName());
  Action = eaNone;
}

void TKfZipItem::WriteLocalHeader(TStream& stream) const {
  TKfZipLocalFileHeader local;
  local.VersionNeededToExtract = Header.VersionNeededToExtract;
  local.GeneralPurposeBitFlag = Header.GeneralPurposeBitFlag;
  local.CompressionMethod = Header.CompressionMethod;
  local.LastModFileTime = Header.LastModFileTime;
  local.LastModFileDate = Header.LastModFileDate;
  local.Crc32 = Header.Crc32;
  local.CompressedSize = Header.CompressedSize;
  local.UncompressedSize = Header.UncompressedSize;
  local.SetStoredName(Header.StoredName());
  // The extra field is copied only when its part before the first zero byte is non-empty; the
  // whole header field, zeros included, is then copied. A field that begins with a zero byte is
  // left out.
  if (!GetExtraField().empty()) local.SetExtraField(Header.ExtraField());
  local.WriteTo(stream);
}

void TKfZipItem::WriteDataDescriptor(TStream& stream) const {
  TKfZipDataDescriptor descriptor;
  descriptor.Crc32 = Header.Crc32;
  descriptor.CompressedSize = Header.CompressedSize;
  descriptor.UncompressedSize = Header.UncompressedSize;
  descriptor.WriteTo(stream);
}

TKfZipArchive::TKfZipArchive(const std::string& file_name, std::uint16_t mode) : TKfArchive(file_name, mode) {
  CompressionMethodToUse = smBestMethod;
  StoreOptions.Include(soStripDrive);
  DeflationOption = doNormal;
  TempDirectory.clear();
  ApplySpanningThreshold(0);
  // 0xFFFF stands for no disk known yet; OpenSpanForReading tests for it before asking for the
  // last disk.
  current_disk_ = 0xFFFF;
}

std::unique_ptr<TKfArchiveItem> TKfZipArchive::MakeItem(const std::string& file_name) {
  auto item = std::make_unique<TKfZipItem>();
  // Method 8 is Deflate in the ZIP format; the flags, compressed size, CRC and header offset all
  // start at zero.
  item->SetMethodNumber(8);
  item->SetFlagBits(0);
  item->SetCompressedSize(0);
  item->SetCRC32(0);
  item->SourcePath = platform::full_path_name(file_name);
  std::string stored = MakeStoredName(file_name);
  // Converted to OEM under ANSI file APIs, the reverse of the conversion in GetStoredName.
  item->SetStoredName(platform::file_apis_ansi() ? platform::ansi_to_oem(stored) : stored);
  item->SetHeaderOffset(0);
  return item;
}

// A ZIP entry never names a drive, and its folders are parted by "/".
std::string TKfZipArchive::MakeStoredName(const std::string& file_name) {
  // soStripDrive is included again on every call, so a later change to StoreOptions cannot make a
  // stored name keep its drive.
  StoreOptions.Include(soStripDrive);
  std::string name = TKfArchive::MakeStoredName(file_name);
  KfToForwardSlashes(name);
  return name;
}

void TKfZipArchive::SetArchiveComment(const std::string& comment) {
  end_record_.SetArchiveComment(comment);
  // Marking the archive dirty means the change counts as unsaved.
  SetDirty(true);
}

void TKfZipArchive::CallInsertHelper(int index, TStream& out) {
  TKfArchiveItem& item = *Items().ItemAt(index);
  // Fails with EKfZipNoInsertion when no helper is installed; the stream variant also passes
  // InputStream, which may be null.
  if (!InsertHelper) throw EKfZipNoInsertion();
  InsertHelper(*this, item, out);
}

void TKfZipArchive::CallInsertFromStreamHelper(int index, TStream& out) {
  TKfArchiveItem& item = *Items().ItemAt(index);
  if (!InsertFromStreamHelper) throw EKfZipNoInsertion();
  InsertFromStreamHelper(*this, item, out, InputStream);
}

void TKfZipArchive::CallUnpackHelper(int index, const std::string& target_file_name) {
  TKfArchiveItem& item = *Items().ItemAt(index);
  // Both extraction and verification raise EKfZipNoExtraction when their helper is missing.
  if (!ExtractHelper) throw EKfZipNoExtraction();
  ExtractHelper(*this, item, target_file_name);
}

void TKfZipArchive::CallUnpackToStreamHelper(int index, TStream& target) {
  TKfArchiveItem& item = *Items().ItemAt(index);
  if (!ExtractToStreamHelper) throw EKfZipNoExtraction();
  ExtractToStreamHelper(*this, item, target);
}

void TKfZipArchive::CallVerifyHelper(int index) {
  TKfArchiveItem& item = *Items().ItemAt(index);
  if (!TestHelper) throw EKfZipNoExtraction();
  TestHelper(*this, item);
}

void TKfZipArchive::UnpackItemAt(int index, const std::string& target_file_name) {
  CallUnpackHelper(index, target_file_name);
}

void TKfZipArchive::UnpackItemToStreamAt(int index, TStream& stream) { CallUnpackToStreamHelper(index, stream); }

void TKfZipArchive::VerifyItemAt(int index) { CallVerifyHelper(index); }

void TKfZipArchive::AskForLastDisk(bool& abort) {
  // Abort starts false; an installed event alone decides, otherwise Cancel in the message box
  // aborts.
  abort = false;
  if (OnRequestLastDisk) {
    OnRequestLastDisk(*this, abort);
    return;
  }
  abort = asked_to_cancel(KfLookupMessage(12), KfLookupMessage(11));
}

void TKfZipArchive::AskForDisk(std::uint8_t disk_number, bool& abort) {
  abort = false;
  if (OnRequestNthDisk) {
    OnRequestNthDisk(*this, disk_number, abort);
    return;
  }
  abort = asked_to_cancel(KfFormat(KfLookupMessage(14), {static_cast<std::int64_t>(disk_number)}), KfLookupMessage(11));
}

void TKfZipArchive::AskForBlankDisk(bool& abort) {
  abort = false;
  // The archive is marked spanned even when the request for a blank disk is then cancelled.
  SetSpanned(true);
  if (OnRequestBlankDisk) {
    OnRequestBlankDisk(*this, abort);
    return;
  }
  abort = asked_to_cancel(KfLookupMessage(17), KfLookupMessage(11));
}

void TKfZipArchive::AskForImageName(TKfImageDirection direction, std::int32_t image_number, std::string& image_name,
                                    bool& abort) {
  abort = false;
  if (OnRequestImage) {
    OnRequestImage(*this, image_number, image_name, abort);
  } else if (span_names_generated_) {
    KfSpanFileName(image_name, static_cast<std::uint16_t>(image_number));
  } else if (direction == TKfImageDirection::reading) {
    abort = asked_to_cancel(KfFormat(KfLookupMessage(37), {static_cast<std::int64_t>(image_number)}),
                            KfLookupMessage(34));
  }
}

void TKfZipArchive::RequestSpanMedia(TObject& Sender, std::int32_t ImageNumber, std::string& ImageName, bool& Abort) {
  auto* span = dynamic_cast<TKfSpanStream*>(&Sender);
  // Only a span stream may send this request; any other Sender raises EInvalidCast.
  if (span == nullptr) throw EInvalidCast();
  if (span->Writing()) {
    if (span->Media() == mkRemovable) {
      AskForBlankDisk(Abort);
      // An accepted blank disk is labelled with ImageNumber - 1 on the drive of the archive's
      // name.
      if (!Abort) KfLabelSpanDisk(KfDriveLetterOf(ArchiveName()), ImageNumber - 1);
    } else {
      AskForImageName(TKfImageDirection::writing, ImageNumber, ImageName, Abort);
    }
  } else if (span->Media() == mkRemovable) {
    // The disk number is narrowed to 8 bits for the prompt.
    AskForDisk(static_cast<std::uint8_t>(ImageNumber), Abort);
  } else {
    AskForImageName(TKfImageDirection::reading, ImageNumber, ImageName, Abort);
  }
}

}  // namespace tarvel::archiver
