// The ZIP archive's save: every entry's stored data is first gathered in one working stream (new
// entries packed by the insert helper, kept ones copied out of the old archive file), then the file is
// written from its first byte: local headers with their data, the central directory, the end record.
//
// An archive that cannot span (local media, no span size) is written to a temporary file beside it,
// which is renamed over the archive file only once it is complete: a failure leaves the old file as it
// was, and the stream of the old file is let go only after its replacement was written. An archive that
// may span is written in place, span by span, as its spans are named after the archive.

#include "archiver/archive/kf_virtual_memory_stream.h"
#include "archiver/files/kf_drives.h"
#include "archiver/files/kf_folders.h"
#include "archiver/runtime/kf_file_names.h"
#include "archiver/zip/kf_zip_archive.h"
#include "archiver/zip/kf_zip_pack.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/little_endian.h"
#include "tarvel/platform/temp_files.h"

namespace tarvel::archiver {

namespace {

// The end of another stream seen as a stream of its own that starts empty: an entry is packed straight
// into the working stream behind its length field.
class TailStream : public TStream {
 public:
  TailStream(TStream& base, std::int64_t origin) : base_(base), origin_(origin) {}
  std::int64_t Read(void* buffer, std::int64_t count) override { return base_.Read(buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override { return base_.Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, int origin) override {
    if (origin == soFromBeginning) offset += origin_;
    return base_.Seek(offset, origin) - origin_;
  }
  void SetSize(std::int64_t new_size) override { base_.SetSize(origin_ + new_size); }

 private:
  TStream& base_;
  std::int64_t origin_;
};

void write_length(TStream& stream, std::int64_t length) {
  std::uint8_t bytes[4];
  platform::store_le32(bytes, static_cast<std::uint32_t>(length));
  stream.WriteBuffer(bytes, 4);
}

// Unsigned: an entry holds up to 4 GiB less two bytes, and a length from 2 GiB up is no negative one.
std::int64_t read_length(TStream& stream) {
  std::uint8_t bytes[4] = {};
  stream.ReadBuffer(bytes, 4);
  return static_cast<std::int64_t>(platform::load_le32(bytes));
}

// The save writes sizes and CRC-32 into every local header, so an entry needs no data descriptor:
// its bit 3, which sends readers looking for one (kept entries bring it from streamed archives), is
// cleared. An encrypted entry keeps it, as its password check is made from it, and gets a descriptor.
void settle_descriptor_bit(TKfZipItem& item) {
  std::uint16_t flags = item.GetFlagBits();
  if ((flags & 8) != 0 && (flags & 1) == 0) item.SetFlagBits(static_cast<std::uint16_t>(flags & ~8));
}

bool has_descriptor(const TKfZipItem& item) { return (item.GetFlagBits() & 8) != 0; }

// The items that go into the file. A failed item has no data to give, so it is left out whole.
bool written(const TKfArchiveItem& item) { return item.Action != eaDelete && item.Action != eaFailed; }

TKfZipItem& zip_item(TKfArchiveItem* item) {
  auto* zip = dynamic_cast<TKfZipItem*>(item);
  if (zip == nullptr) throw EInvalidCast();
  return *zip;
}

[[noreturn]] void too_large() { throw EKfZipLimit("Cannot save archive - a ZIP archive must be smaller than 4 GiB"); }

}  // namespace

class TKfZipArchive::SaveRun {
 public:
  explicit SaveRun(TKfZipArchive& archive) : archive_(archive) {}

  void Run() {
    MayWrite();
    OpenWorkingStream();
    try {
      BuildWorkingStream();
      WriteEntries();
      WriteDirectory();
      Finish();
    } catch (...) {
      Discard();
      throw;
    }
    SettleItems();
  }

 private:
  void MayWrite() {
    if (!archive_.Spanned()) return;
    TKfArchiveList& items = archive_.Items();
    for (int index = 0; index < items.ItemTotal(); ++index)
      if (items.ItemAt(index)->Action != eaFailed) items.ItemAt(index)->Action = eaNone;
    archive_.SetDirty(false);
    throw EKfZipSpanOverwrite();
  }

  void OpenWorkingStream() {
    auto* current = dynamic_cast<TKfSpanStream*>(archive_.ArchiveStream());
    media_ = current != nullptr ? current->Media() : KfIsOnRemovableDrive(archive_.ArchiveName()) ? mkRemovable : mkLocal;
    may_span_ = media_ == mkRemovable || archive_.QuerySpanningThreshold() > 0;
    if (archive_.ArchiveStream() != nullptr) archive_.ArchiveStream()->SetPosition(0);
    working_ = std::make_unique<TKfVirtualMemoryStream>();
    // A folder that cannot be told leaves the swap files to find their own, and to report why not.
    std::error_code unknown;
    working_->SwapFolder = ExtractFilePath(KfTempFileNameFor(archive_.TempDirectory, false, unknown));
  }

  void BuildWorkingStream() {
    TKfArchiveList& items = archive_.Items();
    int count = 0;
    for (int index = 0; index < items.ItemTotal(); ++index) count += written(*items.ItemAt(index)) ? 1 : 0;
    if (count > kKfZipMostEntries)
      throw EKfZipLimit("Cannot save archive - a ZIP archive holds at most 65535 entries");
    RefuseWhatCannotFit();
    exact_size_ = kKfEndRecordSize + archive_.end_record_.ArchiveCommentLength();
    for (int index = 0; index < items.ItemTotal(); ++index) {
      TKfZipItem& item = zip_item(items.ItemAt(index));
      archive_.SetCurrentItem(&item);
      switch (item.Action) {
        case eaFailed:
        case eaDelete: continue;
        case eaNone:
        case eaMove: CopyKeptEntry(item); break;
        default: PackEntry(index, item); break;
      }
      settle_descriptor_bit(item);
      std::int64_t names = item.Header.FileNameLength() + item.Header.ExtraFieldLength();
      if (item.GetCompressedSize() > 0)
        estimate_ += item.GetCompressedSize() + kKfLocalHeaderSize + kKfCentralHeaderSize + 2 * names +
                     (has_descriptor(item) ? 16 : 0);
      exact_size_ += kKfLocalHeaderSize + names + item.GetCompressedSize() +
                     (has_descriptor(item) ? kKfDataDescriptorSize : 0) + item.Header.RecordSize();
      directory_size_ += item.Header.RecordSize();
      if (directory_size_ > kKfZipLargestArchive || (!may_span_ && exact_size_ > kKfZipLargestArchive)) too_large();
    }
    working_->SetPosition(0);
  }

  // The sizes of the files to be packed are known before a byte of them is read: an archive that cannot
  // hold them all is refused at once, not after gigabytes have gone through the swap files. What the
  // files hold now is the least that the archive takes (a stored entry is as large as its file, a
  // deflated one here larger); a file that grows while the archive is made is still caught as it is
  // packed.
  void RefuseWhatCannotFit() {
    if (may_span_) return;
    TKfFolderScope scope(archive_.BaseDirectory());
    TKfArchiveList& items = archive_.Items();
    std::int64_t least = kKfEndRecordSize + archive_.end_record_.ArchiveCommentLength();
    for (int index = 0; index < items.ItemTotal(); ++index) {
      TKfZipItem& item = zip_item(items.ItemAt(index));
      if (!written(item)) continue;
      least += kKfLocalHeaderSize + item.Header.FileNameLength() + item.Header.ExtraFieldLength() +
               item.Header.RecordSize() + DataLeast(item);
      if (least > kKfZipLargestArchive) too_large();
    }
  }

  // A kept entry's data as it is; a file's size, 0 when it cannot be told (its packing then fails with
  // its own message); a stream's is not known before it is read. A file too large for an entry of its
  // own is refused by name, as its packing would refuse it.
  static std::int64_t DataLeast(const TKfZipItem& item) {
    if (item.Action == eaNone || item.Action == eaMove) return item.GetCompressedSize();
    if (item.Action == eaStreamAdd) return 0;
    std::int64_t size = 0;
    std::uint64_t ticks = 0;
    if (platform::file_size_and_write_time(item.SourcePath, size, ticks)) return 0;
    KfCheckEntrySize(size, item.SourcePath);
    return size;
  }

  // The data of an entry kept from the old archive file, found behind its old local header.
  void CopyKeptEntry(TKfZipItem& item) {
    if (item.GetCompressedSize() <= 0) return;
    TStream* old = archive_.ArchiveStream();
    if (old == nullptr) throw EKfReadError();
    old->SetPosition(item.GetHeaderOffset());
    std::uint8_t fixed[kKfLocalHeaderSize] = {};
    old->Read(fixed, kKfLocalHeaderSize);
    if (platform::load_le32(fixed) != kKfLocalHeaderSignature) throw EKfZipInvalidLocalHeader();
    std::int64_t name_length = platform::load_le16(fixed + 26), extra_length = platform::load_le16(fixed + 28);
    old->SetPosition(item.GetHeaderOffset() + kKfLocalHeaderSize + name_length + extra_length);
    write_length(*working_, item.GetCompressedSize());
    working_->CopyFrom(*old, item.GetCompressedSize());
  }

  // A new entry, packed behind a length field that is filled in afterwards; an entry without data
  // leaves no record.
  void PackEntry(int index, TKfZipItem& item) {
    std::int64_t length_at = working_->Position();
    write_length(*working_, 0);
    TailStream entry(*working_, working_->Position());
    if (item.Action == eaStreamAdd)
      archive_.CallInsertFromStreamHelper(index, entry);
    else
      archive_.CallInsertHelper(index, entry);
    std::int64_t length = entry.Size();
    if (item.GetCompressedSize() > 0) {
      working_->SetPosition(length_at);
      write_length(*working_, length);
      working_->Seek(0, soFromEnd);
    } else {
      working_->SetSize(length_at);
      working_->SetPosition(length_at);
    }
  }

  void WriteEntries() {
    if (may_span_) {
      // The spans carry the archive's own name: the old file goes first.
      archive_.ReplaceArchiveStream(nullptr);
      std::unique_ptr<TKfSpanStream> stream = archive_.MakeSpanStream(fmOpenWrite | fmShareDenyWrite, media_,
                                                                      archive_.QuerySpanningThreshold());
      span_ = stream.get();
      archive_.ReplaceArchiveStream(std::move(stream));
    } else {
      std::error_code error;
      temp_name_ = platform::temp_file_name(ExtractFilePath(archive_.ArchiveName()), "KFZ", 0, error);
      if (temp_name_.empty()) throw EFCreateError(archive_.ArchiveName(), error.message());
      replacement_ = archive_.MakeSpanStream(temp_name_, fmOpenWrite | fmShareDenyWrite, mkLocal, 0);
      span_ = replacement_.get();
    }
    span_->ExpectedTotal = estimate_;
    std::int64_t threshold = archive_.QuerySpanningThreshold();
    spanning_ = (threshold > 0 && threshold < estimate_) || (media_ == mkRemovable && span_->RoomLeft() < estimate_);
    if (spanning_) {
      std::uint8_t signature[4] = {0x50, 0x4B, 0x07, 0x08};
      span_->WriteBuffer(signature, 4);
      if (media_ == mkRemovable) KfLabelSpanDisk(KfDriveLetterOf(archive_.ArchiveName()), span_->SpanNumber() + 1);
    }
    TKfArchiveList& items = archive_.Items();
    for (int index = 0; index < items.ItemTotal(); ++index) {
      TKfZipItem& item = zip_item(items.ItemAt(index));
      if (!written(item)) continue;
      archive_.SetCurrentItem(&item);
      if (span_->RoomLeft() < kKfLocalHeaderSize) StartNextSpan();
      item.SetStartDisk(static_cast<std::uint16_t>(span_->SpanNumber()));
      std::int64_t offset = span_->Position();
      if (offset > kKfZipLargestEntry) too_large();
      item.SetHeaderOffset(static_cast<std::uint32_t>(offset));
      item.WriteLocalHeader(*span_);
      if (item.GetCompressedSize() > 0) {
        std::int64_t length = read_length(*working_);
        if (length > 0) span_->CopyFrom(*working_, length);
      }
      if (has_descriptor(item)) item.WriteDataDescriptor(*span_);
    }
  }

  void WriteDirectory() {
    TKfZipDirectoryFileFooter& end = archive_.end_record_;
    int total = 0, on_this_disk = 0;
    std::int64_t size = 0;
    TKfArchiveList& items = archive_.Items();
    for (int index = 0; index < items.ItemTotal(); ++index) {
      TKfZipItem& item = zip_item(items.ItemAt(index));
      if (!written(item)) continue;
      archive_.SetCurrentItem(&item);
      if (span_->RoomLeft() < kKfCentralHeaderSize) {
        StartNextSpan();
        on_this_disk = 0;
      }
      if (total == 0) MarkDirectoryStart(end);
      item.WriteCentralHeader(*span_);
      size += item.Header.RecordSize();
      ++on_this_disk;
      ++total;
    }
    if (total == 0) MarkDirectoryStart(end);
    end.RecordsOnThisDisk = static_cast<std::uint16_t>(on_this_disk);
    end.TotalRecords = static_cast<std::uint16_t>(total);
    end.DirectorySize = static_cast<std::uint32_t>(size);
    if (span_->RoomLeft() < kKfEndRecordSize) StartNextSpan();
    end.NumberOfThisDisk = static_cast<std::uint16_t>(span_->SpanNumber());
    end.WriteTo(*span_);
    // What lay beyond the end record from an earlier, longer archive in the same file goes.
    if (may_span_) span_->SetSize(span_->Position());
  }

  void MarkDirectoryStart(TKfZipDirectoryFileFooter& end) {
    end.DirectoryStartDisk = static_cast<std::uint16_t>(span_->SpanNumber());
    std::int64_t offset = span_->Position();
    if (offset > kKfZipLargestEntry) too_large();
    end.DirectoryOffset = static_cast<std::uint32_t>(offset);
  }

  void StartNextSpan() {
    span_->BeginNextSpan();
    if (KfIsOnRemovableDrive(archive_.ArchiveName()))
      KfLabelSpanDisk(KfDriveLetterOf(archive_.ArchiveName()), span_->SpanNumber() + 1);
  }

  // The complete temporary file takes the archive's name; the archive then reads its new file.
  void Finish() {
    if (spanning_) archive_.SetSpanned(true);
    if (!replacement_) return;
    replacement_->Flush();
    replacement_.reset();
    span_ = nullptr;
    archive_.ReplaceArchiveStream(nullptr);
    if (std::error_code error = platform::move_file_replacing(temp_name_, archive_.ArchiveName())) {
      // The failed move is what the save reports; a temporary file that stays is noted.
      platform::log_if_failed(platform::delete_file(temp_name_), "the ZIP save could not delete " + temp_name_);
      temp_name_.clear();
      ReopenArchive();
      throw EFCreateError(archive_.ArchiveName(), error.message());
    }
    temp_name_.clear();
    ReopenArchive();
  }

  void ReopenArchive() {
    archive_.ReplaceArchiveStream(
        archive_.MakeSpanStream(fmOpenRead | fmShareDenyWrite, mkLocal, archive_.QuerySpanningThreshold()));
  }

  void Discard() {
    replacement_.reset();
    if (!temp_name_.empty())
      platform::log_if_failed(platform::delete_file(temp_name_), "the ZIP save could not delete " + temp_name_);

    archive_.SetCurrentItem(nullptr);
  }

  void SettleItems() {
    TKfArchiveList& items = archive_.Items();
    archive_.SetCurrentItem(nullptr);
    for (int index = items.ItemTotal() - 1; index >= 0; --index) {
      TKfArchiveItem* item = items.ItemAt(index);
      if (item->Action == eaDelete)
        items.RemoveAt(index);
      else if (item->Action != eaFailed)
        item->Action = eaNone;
    }
  }

  TKfZipArchive& archive_;
  std::unique_ptr<TKfVirtualMemoryStream> working_;
  TKfSpanMedia media_ = mkLocal;
  bool may_span_ = false;
  bool spanning_ = false;
  std::int64_t estimate_ = 0;     // decides whether the archive spans from its start
  std::int64_t exact_size_ = 0;   // the bytes of the archive file
  std::int64_t directory_size_ = 0;
  std::string temp_name_;
  std::unique_ptr<TKfSpanStream> replacement_;  // the temporary file while it is written
  TKfSpanStream* span_ = nullptr;               // the stream being written
};

void TKfZipArchive::WriteArchive() { SaveRun(*this).Run(); }

}  // namespace tarvel::archiver
