/*
 * Carries an archive's bytes to its file, or across several span files or removable disks, as a
 * TStream. Write chooses the path: a local archive without a threshold is gathered in memory and
 * handed over by HandOver, while any other write is measured against RoomLeft, and when a span
 * fills, OpenNextWriteSpan closes it and asks OnRequestImage for the next name or disk before
 * writing the rest. Read moves on to the next span once the current file is at its end.
 * span_number_ and image_name_ change only when a span is opened, and bytes_written_ restarts at 0
 * with each written span.
 */
#include "archiver/archive/kf_span_stream.h"

#include <algorithm>
#include <limits>

#include "archiver/archive/kf_percentages.h"
#include "archiver/files/kf_drives.h"
#include "archiver/files/kf_paths.h"
#include "archiver/runtime/kf_errors.h"
#include "archiver/runtime/kf_file_names.h"
#include "tarvel/platform/files.h"

namespace tarvel::archiver {

namespace {

// What RoomLeft reports for a local span without a threshold, so that Write never opens another
// span for it.
constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kGatherSize = 262144;

}  // namespace

// The smallest of the values, by std::min, so the list must hold at least one.
std::int64_t KfLeastOf(std::initializer_list<std::int64_t> values) { return std::min(values); }

// The stream writes when the mode is fmCreate or has its lowest bit set; every other mode only
// reads.
TKfSpanStream::TKfSpanStream(const std::string& file_name, std::int64_t threshold, TKfSpanMedia media,
                             std::uint16_t file_mode)
    : writing_(file_mode == fmCreate || (file_mode & 1) != 0),
      media_(media),
      threshold_(threshold),
      image_name_(file_name),
      file_mode_(file_mode) {
  if (KfClassifyPath(file_name) != 2) throw EKfException("Full Path Required");
  // A fixed disk without a span size never changes span, so its free space does not matter.
  bool can_span = media_ == mkRemovable || threshold_ > 0;
  // ProbeMedia passes when the drive's free space is known or the file does not exist yet.
  if (writing_ && can_span && !ProbeMedia(file_name)) throw EKfException("Invalid Media");
  // The file is opened only after both checks, so a refused name opens nothing.
  file_ = std::make_unique<TFileStream>(file_name, file_mode);
}

TKfSpanStream::~TKfSpanStream() { HandOver(); }

void TKfSpanStream::Flush() {
  if (!HandOver()) throw EWriteError();
}

// The buffer is emptied whether or not the file took all of it, so a failed handover is never
// retried with the same bytes.
bool TKfSpanStream::HandOver() {
  if (gathered_.empty()) return true;
  const std::int64_t count = static_cast<std::int64_t>(gathered_.size());
  const bool whole = WriteToFile(gathered_.data(), count) == count;
  gathered_.clear();
  return whole;
}

// A failure to hand over earlier bytes takes nothing more, so the caller's write fails.
std::int64_t TKfSpanStream::Gather(const char* data, std::int64_t count) {
  if (count <= 0) return 0;
  // Example: with 200 KiB gathered, a 100 KiB write first hands the 200 KiB to the file and then
  // gathers the 100 KiB.
  if (static_cast<std::int64_t>(gathered_.size()) + count > kGatherSize && !HandOver()) return 0;
  // The buffer is always empty when this is reached, because the line above has handed it over, so
  // a large write still lands after the earlier bytes.
  if (count >= kGatherSize) return WriteToFile(data, count);
  // Reserved once, so later inserts up to 256 KiB do not reallocate.
  if (gathered_.capacity() == 0) gathered_.reserve(static_cast<std::size_t>(kGatherSize));
  gathered_.insert(gathered_.end(), data, data + count);
  return count;
}

bool TKfSpanStream::ProbeMedia(const std::string& name) const {
  return KfDriveFreeSpace(name) != -1 || !platform::file_exists(name);
}

// On removable media, KfDriveFreeSpace returning -1 makes the result -1. Otherwise the result is
// bounded by the threshold, or by kKfMaxInt when there is none.
std::int64_t TKfSpanStream::RoomLeft() {
  if (media_ == mkLocal) return threshold_ > 0 ? threshold_ - bytes_written_ : kUnbounded;
  return KfLeastOf({threshold_ > 0 ? threshold_ : kKfMaxInt, KfDriveFreeSpace(image_name_)});
}

// Example: with image_name_ "C:\a\b.zip" and span_number_ 4, the next name is "C:\a\b.z05".
std::string TKfSpanStream::NextSpanFileName() const {
  if (span_number_ + 1 >= 100) return {};
  std::string digits = KfFormat("%.2d", {static_cast<std::int64_t>(span_number_ + 1)});
  return ChangeFileExt(image_name_, ".z" + digits);
}

bool TKfSpanStream::OpenNextWriteSpan() {
  // The current file is closed before the hook runs, so that the disk can be changed or the name
  // reused.
  file_.reset();
  std::string name;
  std::uint8_t image;
  if (media_ == mkLocal) {
    name = NextSpanFileName();
    image = static_cast<std::uint8_t>(span_number_ + 1);
  } else {
    name = image_name_;
    image = static_cast<std::uint8_t>(span_number_ + 2);
  }
  // The hook may change name. A name whose media fails the probe is asked for again, until the
  // hook sets abort_.
  while (!abort_) {
    OnRequestImage(*this, EventSpanNumber(image), name, abort_);
    if (abort_) break;
    if (!ValidateMedia(name)) continue;
    image_name_ = name;
    ++span_number_;
    bytes_written_ = 0;
    { TFileStream blank(name, fmCreate); }
    file_ = std::make_unique<TFileStream>(name, file_mode_);
    return true;
  }
  return false;
}

void TKfSpanStream::BeginNextSpan() {
  // The gathered bytes are handed over first, so they stay in the span they were written for.
  Flush();
  // Without the hook there is no next span to go to.
  if (!OnRequestImage) throw EWriteError();
  file_.reset();
  if (!OpenNextWriteSpan()) throw EKfUserAbort();
}

std::int64_t TKfSpanStream::WriteToFile(const void* buffer, std::int64_t count) {
  // Returns 0 with no file open, for example after a failed span open, and for counts of 0 or
  // less.
  if (!file_ || count <= 0) return 0;
  return file_->Write(buffer, count);
}

std::int64_t TKfSpanStream::Write(const void* buffer, std::int64_t count) {
  if (!writing_) return 0;
  const char* data = static_cast<const char*>(buffer);
  std::int64_t result = 0;
  if (media_ == mkLocal && threshold_ <= 0) {
    result = Gather(data, count);
  } else {
    // Example: room 100 and count 250. The first 100 bytes fill this span, a new span is opened,
    // and the remaining 150 go into it, bounded by its own room.
    std::int64_t room = RoomLeft();
    // A write that exactly fills the span takes the branch below, and because nothing is left
    // over, no new span is opened.
    if (room > count) {
      result = WriteToFile(data, count);
      bytes_written_ += result;
    } else if (room >= 0) {
      // A short write (a full disk, a span whose room cannot be told) stops here: the caller that
      // writes a whole buffer then fails with the stream write error.
      result = WriteToFile(data, room);
      bytes_written_ += result;
      bool short_write = result < room;
      while (result < count && !short_write) {
        if (!OnRequestImage) break;
        if (!OpenNextWriteSpan()) throw EKfUserAbort();
        room = RoomLeft();
        // Unknown free space on the new disk (-1) stops the write short.
        if (room < 0) break;
        std::int64_t piece = KfLeastOf({count - result, room});
        std::int64_t put = WriteToFile(data + result, piece);
        bytes_written_ += put;
        result += put;
        short_write = put < piece;
      }
    }
  }
  // Counts gathered bytes too, so progress runs ahead of what the file holds.
  total_written_ += result;
  if (OnProgress) {
    bool abort = false;
    OnProgress(ExpectedTotal == 0 ? 0 : KfPercentOf(total_written_, ExpectedTotal), abort);
    // When the progress hook cancels, the write reports 0 even though its bytes were already
    // taken.
    if (abort) return 0;
  }
  return result;
}

std::int64_t TKfSpanStream::Read(void* buffer, std::int64_t count) {
  if (!file_) return 0;
  // Gathered bytes go to the file first, so reading sees everything written.
  Flush();
  // At the end of the current file the next span is opened, unless IgnoreSpanning keeps reading
  // within this one file.
  if (!IgnoreSpanning && count > 0 && file_->Position() == file_->Size()) {
    if (!OnRequestImage) return 0;
    file_.reset();
    ++span_number_;
    // The hook may change image_name_; that name must exist, which is checked before the hook's
    // abort flag is.
    OnRequestImage(*this, EventSpanNumber(span_number_), image_name_, abort_);
    if (!platform::file_exists(image_name_)) throw EKfFileNotFound();
    if (abort_) throw EKfUserAbort();
    file_ = std::make_unique<TFileStream>(image_name_, file_mode_);
  }
  return file_->Read(buffer, count);
}

std::int64_t TKfSpanStream::Seek(std::int64_t offset, int origin) {
  if (!file_) return 0;
  std::int64_t current = file_->Position();
  // A writing stream never moves. It reports the file's position plus the gathered bytes and
  // ignores offset and origin.
  if (writing_) return current + static_cast<std::int64_t>(gathered_.size());
  std::int64_t size = file_->Size();
  std::int64_t target = current;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = current + offset; break;
    case soFromEnd: target = size + offset; break;
    default: break;
  }
  // With IgnoreSpanning, a target outside the current file is clamped to its start or its end.
  if (IgnoreSpanning) target = std::clamp<std::int64_t>(target, 0, size);
  // A target in another span is not reached: nobody in this system seeks there.
  if (target < 0 || target > size) return current;
  return file_->Seek(target, soFromBeginning);
}

void TKfSpanStream::SetSize(std::int64_t new_size) {
  if (!file_) return;
  Flush();
  if (new_size == 0) {
    file_->SetSize(0);
    return;
  }
  std::int64_t free = KfDriveFreeSpace(image_name_);
  std::int64_t size = file_->Size();
  // Growth is bounded by the drive's free space. Example: size 1000, free 500, new_size 5000 gives
  // 1500. An unknown free space (-1) leaves new_size as asked.
  if (free >= 0) new_size = std::min(new_size, size > kUnbounded - free ? kUnbounded : size + free);
  file_->SetSize(new_size);
}

}  // namespace tarvel::archiver
