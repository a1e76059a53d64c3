#pragma once
// The stream of an archive's own file. On a local drive without a span size it passes everything to one
// file. Beyond that it carries an archive over several spans: the disks of a removable drive, all under
// one name, or local files named after the archive with '.z01', '.z02' and so on, each at most the span
// size; it asks its owner for each next disk or name through the image-request hook.
//
// What it writes to one local file without a span size is gathered and handed to the file in pieces
// of 256 KiB, so that the many small records of an archive cost few system calls; Flush hands over
// the rest and tells whether the file took it. The stream's position counts the gathered bytes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archiver/runtime/kf_streams.h"

namespace tarvel::archiver {

enum TKfSpanMedia : std::uint8_t { mkRemovable = 0, mkLocal = 1 };

using TKfRequestImageEvent =
    std::function<void(TObject& Sender, std::int32_t ImageNumber, std::string& ImageName, bool& Abort)>;
using TKfProgressStepEvent = std::function<void(std::uint8_t Progress, bool& Abort)>;

class TKfSpanStream : public TStream {
 public:
  // Raises EKfException "Full Path Required" for a name without a drive or a share, and "Invalid Media"
  // when spanning can happen (removable media, or a threshold above 0), the stream writes, the drive's
  // free space cannot be determined and the file already exists; passes on EFCreateError and
  // EFOpenError of the file.
  TKfSpanStream(const std::string& file_name, std::int64_t threshold, TKfSpanMedia media, std::uint16_t file_mode);
  // Hands what is gathered to the file; what a failure leaves unwritten is lost.
  ~TKfSpanStream() override;

  // Hands what is gathered to the file: EWriteError when the file does not take it all.
  void Flush();

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t new_size) override;

  // The bytes that still fit in the current span; -1 when the free space of removable media is unknown.
  // A local span without a threshold has no bound.
  std::int64_t RoomLeft();
  // Closes the current span and opens the next one; EKfUserAbort when the hook cancels.
  void BeginNextSpan();

  bool Writing() const { return writing_; }
  TKfSpanMedia Media() const { return media_; }
  std::int64_t Threshold() const { return threshold_; }
  std::int32_t SpanNumber() const { return span_number_; }
  const std::string& ImageName() const { return image_name_; }
  std::int64_t BytesWritten() const { return bytes_written_; }
  std::int64_t TotalWritten() const { return total_written_; }
  std::int64_t ExpectedTotal = 0;

  bool IgnoreSpanning = false;
  TKfRequestImageEvent OnRequestImage;
  TKfProgressStepEvent OnProgress;

  // The name proposed for the next local span; empty from span 99 on.
  std::string NextSpanFileName() const;

 private:
  bool ProbeMedia(const std::string& name) const;
  bool ValidateMedia(const std::string& name) const { return ProbeMedia(name); }
  bool OpenNextWriteSpan();
  std::int32_t EventSpanNumber(std::int32_t n) const { return media_ == mkRemovable ? n + 1 : n; }
  std::int64_t WriteToFile(const void* buffer, std::int64_t count);
  std::int64_t Gather(const char* data, std::int64_t count);
  bool HandOver();

  bool writing_;
  TKfSpanMedia media_;
  std::int64_t threshold_;
  std::int32_t span_number_ = 0;
  std::string image_name_;
  bool abort_ = false;
  std::int64_t bytes_written_ = 0;
  std::unique_ptr<TFileStream> file_;
  std::uint16_t file_mode_;
  std::int64_t total_written_ = 0;
  std::vector<char> gathered_;  // written, not yet handed to the file
};

std::int64_t KfLeastOf(std::initializer_list<std::int64_t> values);

}  // namespace tarvel::archiver
