#pragma once
// The stream base of the archive code and the file stream on the platform's files. Sizes and positions
// are 64-bit.
#include <cstdint>
#include <memory>
#include <string>

#include "archiver/runtime/kf_runtime.h"
#include "tarvel/platform/file_streams.h"

namespace tarvel::archiver {

// Seek origins.
constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

class TStream : public TObject {
 public:
  // What a stream does; each gives the bytes moved or the new position.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
  virtual void SetSize(std::int64_t new_size) = 0;

  // Built on the four above.
  std::int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soFromBeginning); }
  virtual std::int64_t Size();                          // the end, the position kept
  void ReadBuffer(void* buffer, std::int64_t count);         // all of it, or EReadError
  void WriteBuffer(const void* buffer, std::int64_t count);  // all of it, or EWriteError
  // Copies count bytes from the source's position; count 0 copies the whole source from its start.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// File modes: fmCreate makes the file (emptying an existing one); any other value opens an existing one,
// its low bits the access and the bits from $10 up the sharing.
constexpr std::uint16_t fmCreate = 0xFFFF;
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenWrite = 0x0001;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareCompat = 0x0000;
constexpr std::uint16_t fmShareExclusive = 0x0010;
constexpr std::uint16_t fmShareDenyWrite = 0x0020;
constexpr std::uint16_t fmShareDenyRead = 0x0030;
constexpr std::uint16_t fmShareDenyNone = 0x0040;
// Kofter's own, beside an open's mode: a name that is a symbolic link or a junction is not opened
// (EFOpenError), so a file swapped for a link after the search is not read from where it leads.
constexpr std::uint16_t fmNoLink = 0x0100;

// A file opened by mode: EFCreateError or EFOpenError when that fails.
//
// The stream keeps the file's position, so that asking for it costs no system call. A file opened for
// reading while others may not write to it cannot change while it is open: its size and time are asked
// of the system once, and reading stops at that size without a call that would find the end.
class TFileStream : public TStream {
 public:
  TFileStream(const std::string& file_name, std::uint16_t mode);

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t new_size) override;
  std::int64_t Size() override;

  const std::string& FileName() const { return file_name_; }
  // The file's last write time as a DOS date (high 16 bits) and time (low 16 bits), local time.
  std::uint32_t DosDateTime();

 private:
  // The size and time of a file that cannot change; false when they cannot be read.
  bool LearnFixedDetails();

  std::string file_name_;
  platform::OpenFile file_;
  std::int64_t position_ = 0;  // -1 when a failure left it unknown
  bool fixed_ = false;         // read only, and nobody else may write
  bool details_known_ = false;
  std::int64_t fixed_size_ = -1;
  std::uint64_t fixed_ticks_ = 0;
};

}  // namespace tarvel::archiver
