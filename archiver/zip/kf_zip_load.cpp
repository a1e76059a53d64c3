// The ZIP archive's load: one item per central directory header of an existing archive file, and the
// end record taken over; the spans of a spanned set are found by disk prompts on removable media and by
// image names on local media.
#include "archiver/archive/kf_percentages.h"
#include "archiver/files/kf_drives.h"
#include "archiver/files/kf_paths.h"
#include "archiver/zip/kf_zip_archive.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/little_endian.h"

namespace tarvel::archiver {

std::int64_t TKfZipArchive::LocateEndRecord() {
  // A missing archive stream gives -1, the same as an end record not found.
  return ArchiveStream() != nullptr ? KfLocateEndRecord(*ArchiveStream()) : -1;
}

void TKfZipArchive::ReplaceBySpan(const std::string& name) {
  // The old stream is released before the span is opened read-only, with the media kind taken from
  // removable_media_.
  ReplaceArchiveStream(nullptr);
  ReplaceArchiveStream(MakeSpanStream(name, fmOpenRead, removable_media_ ? mkRemovable : mkLocal,
                                      QuerySpanningThreshold()));
}

void TKfZipArchive::ReadCentralDirectory() {
  // Reset so that it is true only when this load searched for the last span by generated names.
  span_names_generated_ = false;
  TStream* stream = ArchiveStream();
  // With a missing or empty stream, nothing is read and the items and end record stay as they
  // were.
  if (stream == nullptr || stream->Size() == 0) return;
  std::uint8_t head[4] = {};
  stream->SetPosition(0);
  stream->Read(head, 4);
  std::uint32_t first = platform::load_le32(head);
  bool starts_with_pk = (first & 0xFFFF) == 0x4B50;
  if (dynamic_cast<TKfSpanStream*>(stream) != nullptr) removable_media_ = KfIsOnRemovableDrive(ArchiveName());

  // A file that begins with a spanning or single-segment signature is taken as a first span, so no
  // end record is searched there; -1 forces the search for the last span.
  std::int64_t end_offset =
      first == kKfSpanningSignature || first == kKfSingleSegmentSignature ? -1 : LocateEndRecord();
  if (end_offset < 0) {
    if (!starts_with_pk) {
      SetState(arInvalid);
      throw EKfZipInvalid();
    }
    // Repeats until a span with an end record is open; a cancelled request or a missing file
    // raises and ends the loop.
    while (end_offset < 0) {
      OpenSpanForReading(-1);
      end_offset = LocateEndRecord();
    }
    SetSpanned(true);
  }

  stream = ArchiveStream();
  end_record_.ReadFrom(*stream);
  current_disk_ = end_record_.NumberOfThisDisk;
  // A non-zero disk number in the end record marks the archive spanned even when the end record
  // was found at once.
  if (current_disk_ > 0) SetSpanned(true);
  std::int64_t directory_end = KfDirectoryEnd(*stream, end_offset);
  stream->SetPosition(end_record_.DirectoryOffset);

  int headers_read = 0;
  bool abort = false;
  // Reads on while the current stream is before the directory's end, or while the end record's
  // disk has not yet been reached.
  while (stream->Position() < directory_end || current_disk_ != end_record_.NumberOfThisDisk) {
    // On a spanned archive this moves to the next disk when the header count equals
    // RecordsOnThisDisk and later disks remain, or when the stream is exhausted; headers_read
    // counts headers over all disks.
    if (Spanned() && ((end_record_.NumberOfThisDisk > current_disk_ && headers_read == end_record_.RecordsOnThisDisk) ||
                      stream->Position() >= stream->Size())) {
      ++current_disk_;
      OpenSpanForReading(current_disk_);
      stream = ArchiveStream();
    }
    auto item = std::make_unique<TKfZipItem>();
    item->ReadFrom(*stream);
    Items().Append(item.release());
    ++headers_read;
    // More headers than the record counts must not read as more than 100 percent.
    ReportArchiveProgress(KfPercentOf(headers_read, end_record_.TotalRecords), abort);
    if (abort) {
      SetState(arInvalid);
      // Cancelling marks the archive invalid; the items already appended stay in the list.
      throw EKfUserAbort();
    }
  }
  ReportArchiveProgress(100, abort);
  SetDirty(false);
}

void TKfZipArchive::OpenSpanForReading(std::int32_t disk_number) {
  std::string name = ArchiveName();
  bool abort = false;
  if (removable_media_) {
    if (disk_number >= 0) {
      // Disks are asked for from one, so disk 0 is prompted as disk 1; -1, the last disk, opens
      // without a prompt.
      AskForDisk(static_cast<std::uint8_t>(disk_number + 1), abort);
      if (abort) throw EKfUserAbort();
    }
    ReplaceBySpan(name);
    // The inserted disk is checked only once; ReadCentralDirectory repeats the call until an end
    // record is found.
    if (current_disk_ == 0xFFFF && LocateEndRecord() < 0) {
      AskForLastDisk(abort);
      if (abort) throw EKfUserAbort();
    }
    return;
  }
  // On local media, a stream that already holds an end record is kept, whatever disk was asked
  // for.
  if (LocateEndRecord() >= 0) return;
  if (OnRequestImage) {
    // The event may rewrite the name, and the span is opened on the name it returns.
    OnRequestImage(*this, disk_number, name, abort);
    if (abort) throw EKfUserAbort();
    ReplaceBySpan(name);
    return;
  }
  if (disk_number >= 0) {
    // Disk 0 uses the archive's own name; other disks use the span name for their number.
    if (disk_number > 0) KfSpanFileName(name, static_cast<std::uint16_t>(disk_number));
    if (!platform::file_exists(name)) throw EKfFileNotFound();
    ReplaceBySpan(name);
    return;
  }
  // The last span, by generated names.
  ReplaceArchiveStream(nullptr);
  span_names_generated_ = true;
  bool found = false;
  // Span names 1 to 99 are tried in order until one holds an end record, and a missing name raises
  // at once. For spans 1 to 3 with the end record in span 3: spans 1 and 2 are opened and closed,
  // and span 3 stays open.
  for (std::uint16_t k = 1; k <= 99 && !found; ++k) {
    KfSpanFileName(name, k);
    if (!platform::file_exists(name)) throw EKfFileNotFound();
    ReplaceBySpan(name);
    found = LocateEndRecord() >= 0;
    if (!found) ReplaceArchiveStream(nullptr);
  }
  // The disk stays unknown here; ReadCentralDirectory sets it from the end record.
  current_disk_ = 0xFFFF;
  if (!found) throw EKfFileNotFound();
}

}  // namespace tarvel::archiver
