/*
 * TStream builds size, whole-buffer reads and writes, and copying on four primitives; TFileStream
 * supplies those primitives on a platform file. The file stream keeps its position after each call
 * and sets it to -1 when a failure leaves it unknown. For a file that nobody else can write, it
 * asks for size and time once, on first need.
 */
#include "archiver/runtime/kf_streams.h"

#include <algorithm>
#include <vector>

#include "tarvel/platform/file_details.h"

namespace tarvel::archiver {

std::int64_t TStream::Size() {
  // Three seeks: remember the position, move to the end for the size, then go back.
  std::int64_t position = Seek(0, soFromCurrent);
  std::int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // A zero count skips the call, so an empty buffer never fails.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  // Count 0 rewinds the source first, so the copy starts at its beginning whatever its position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kChunk = 61440;
  // The buffer is no bigger than the copy and at most 61440 bytes: a 100,000-byte copy moves 61440
  // bytes, then 38560.
  std::vector<char> buffer(static_cast<std::size_t>(std::min(count, kChunk)));
  std::int64_t left = count;
  while (left > 0) {
    std::int64_t piece = std::min(left, kChunk);
    source.ReadBuffer(buffer.data(), piece);
    WriteBuffer(buffer.data(), piece);
    left -= piece;
  }
  return count;
}

namespace {

platform::FileAccess access_of(std::uint16_t mode) {
  switch (mode & 3) {
    case fmOpenWrite: return platform::FileAccess::write;
    case fmOpenReadWrite: return platform::FileAccess::read_write;
    default: return platform::FileAccess::read;
  }
}

// The run time shares nothing for the compatible and the exclusive mode.
platform::FileShare share_of(std::uint16_t mode) {
  switch (mode & 0xF0) {
    case fmShareDenyWrite: return platform::FileShare::read;
    case fmShareDenyRead: return platform::FileShare::write;
    case fmShareDenyNone: return platform::FileShare::read_write;
    default: return platform::FileShare::none;
  }
}

}  // namespace

TFileStream::TFileStream(const std::string& file_name, std::uint16_t mode) : file_name_(file_name) {
  // fmCreate is tested as a whole value, before its bits could be read as an access and a sharing.
  if (mode == fmCreate) {
    if (std::error_code error = file_.create(file_name)) throw EFCreateError(file_name, error.message());
  } else {
    const std::error_code error = (mode & fmNoLink) != 0
                                      ? file_.open_unlinked(file_name, access_of(mode), share_of(mode))
                                      : file_.open(file_name, access_of(mode), share_of(mode));
    if (error) throw EFOpenError(file_name, error.message());
    platform::FileShare share = share_of(mode);
    // Fixed only when reading while others may at most read: the share is none or read.
    fixed_ = access_of(mode) == platform::FileAccess::read && share != platform::FileShare::write &&
             share != platform::FileShare::read_write;
  }
}

bool TFileStream::LearnFixedDetails() {
  // Success is kept; after a failure the system is asked again on the next call.
  if (!details_known_) details_known_ = !file_.size_and_write_time(fixed_size_, fixed_ticks_);
  return details_known_;
}

// The run time's stream gives the bytes moved, and what a failure left undone is missing from them.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (fixed_ && position_ >= 0 && LearnFixedDetails()) {
    // Example: with size 100 and position 90, a count of 50 reads 10; at position 100 the call
    // returns 0 without a system call.
    count = std::min(count, fixed_size_ - position_);
    if (count <= 0) return 0;
  }
  std::error_code error;
  std::int64_t got = file_.read(buffer, count, error);
  position_ = error || position_ < 0 ? -1 : position_ + got;
  return got;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::error_code error;
  std::int64_t put = file_.write(buffer, count, error);
  position_ = error || position_ < 0 ? -1 : position_ + put;
  return put;
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) {
  // Asking for the position, or seeking to where the stream already is, costs no system call.
  if (position_ >= 0 && ((origin == soFromCurrent && offset == 0) || (origin == soFromBeginning && offset == position_)))
    return position_;
  std::error_code error;
  std::int64_t moved = file_.seek(offset, origin, error);
  // A refused seek leaves the file where it was.
  if (!error) position_ = moved;
  return moved;
}

void TFileStream::SetSize(std::int64_t new_size) {
  if (file_.set_size(new_size)) {
    // A failure leaves the position unknown before EWriteError; after success the stream counts
    // itself at new_size.
    position_ = -1;
    throw EWriteError();
  }
  position_ = new_size;
}

std::int64_t TFileStream::Size() {
  if (fixed_ && LearnFixedDetails()) return fixed_size_;
  std::error_code error;
  std::int64_t size = file_.size(error);
  // A size the system refuses is found by seeking to the end instead.
  return error ? TStream::Size() : size;
}

// A time that cannot be read has no DOS form either.
std::uint32_t TFileStream::DosDateTime() {
  if (fixed_) return LearnFixedDetails() ? platform::dos_date_time(fixed_ticks_) : 0;
  std::error_code error;
  return platform::dos_date_time(file_.write_time(error));
}

}  // namespace tarvel::archiver
