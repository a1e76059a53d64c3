#include "archiver/runtime/kf_streams.h"

#include <algorithm>
#include <vector>

#include "tarvel/platform/file_details.h"

namespace tarvel::archiver {

std::int64_t TStream::Size() {
  std::int64_t position = Seek(0, soFromCurrent);
  std::int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr std::int64_t kChunk = 61440;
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
  if (mode == fmCreate) {
    if (std::error_code error = file_.create(file_name)) throw EFCreateError(file_name, error.message());
  } else {
    if (std::error_code error = file_.open(file_name, access_of(mode), share_of(mode)))
      throw EFOpenError(file_name, error.message());
  }
}

// The run time's stream gives the bytes moved, and what a failure left undone is missing from them.
std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::error_code error;
  return file_.read(buffer, count, error);
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::error_code error;
  return file_.write(buffer, count, error);
}

std::int64_t TFileStream::Seek(std::int64_t offset, int origin) {
  std::error_code error;
  return file_.seek(offset, origin, error);
}

void TFileStream::SetSize(std::int64_t new_size) {
  if (file_.set_size(new_size)) throw EWriteError();
}

// A time that cannot be read has no DOS form either.
std::uint32_t TFileStream::DosDateTime() {
  std::error_code error;
  return platform::dos_date_time(file_.write_time(error));
}

}  // namespace tarvel::archiver
