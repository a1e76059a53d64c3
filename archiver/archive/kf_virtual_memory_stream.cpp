#include "archiver/archive/kf_virtual_memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "archiver/files/kf_folders.h"
#include "archiver/runtime/kf_errors.h"
#include "archiver/runtime/kf_file_names.h"
#include "tarvel/platform/files.h"

namespace tarvel::archiver {

TKfVirtualMemoryStream::TKfVirtualMemoryStream() {
  auto first = std::make_unique<Page>();
  first->stamp = NextStamp();
  current_ = first.get();
  pages_.push_back(std::move(first));
  ApplyMemoryLimit(kDefaultMemoryLimit);
}

TKfVirtualMemoryStream::~TKfVirtualMemoryStream() { DropSwap(); }

void TKfVirtualMemoryStream::ApplyMemoryLimit(std::int64_t bytes) {
  if (bytes <= 0) throw std::invalid_argument("a virtual-memory stream needs room for one page at least");
  memory_limit_ = LimitPages(bytes);
}

std::int64_t TKfVirtualMemoryStream::LimitPages(std::int64_t bytes) {
  std::int64_t wanted = std::min<std::int64_t>((bytes + kPageSize - 1) / kPageSize, kMostPages);
  while (static_cast<std::int64_t>(pages_.size()) > wanted) {
    std::size_t oldest = OldestPage();
    if (pages_[oldest]->dirty) StorePage(*pages_[oldest]);
    if (current_ == pages_[oldest].get()) current_ = nullptr;
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(oldest));
  }
  page_limit_ = static_cast<int>(wanted);
  return wanted * kPageSize;
}

std::size_t TKfVirtualMemoryStream::OldestPage() const {
  std::size_t oldest = 0;
  for (std::size_t i = 1; i < pages_.size(); ++i)
    if (pages_[i]->stamp < pages_[oldest]->stamp) oldest = i;
  return oldest;
}

std::int32_t TKfVirtualMemoryStream::NextStamp() {
  if (stamp_counter_ == std::numeric_limits<std::int32_t>::max()) {
    for (auto& page : pages_) page->stamp = 0;
    stamp_counter_ = 0;
  }
  return ++stamp_counter_;
}

TKfVirtualMemoryStream::Page& TKfVirtualMemoryStream::PageFor(std::int64_t offset) {
  auto place = std::lower_bound(pages_.begin(), pages_.end(), offset,
                                [](const std::unique_ptr<Page>& page, std::int64_t wanted) { return page->offset < wanted; });
  if (place != pages_.end() && (*place)->offset == offset) {
    (*place)->stamp = NextStamp();
    current_ = place->get();
    return **place;
  }
  std::size_t insert_at = static_cast<std::size_t>(place - pages_.begin());
  std::unique_ptr<Page> record;
  if (static_cast<int>(pages_.size()) < page_limit_) {
    record = std::make_unique<Page>();
  } else {
    // The oldest page goes out; when writing it fails, nothing has changed yet.
    std::size_t oldest = OldestPage();
    if (pages_[oldest]->dirty) StorePage(*pages_[oldest]);
    if (current_ == pages_[oldest].get()) current_ = nullptr;
    record = std::move(pages_[oldest]);
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(oldest));
    if (oldest < insert_at) --insert_at;
  }
  record->offset = offset;
  record->stamp = NextStamp();
  record->dirty = false;
  // A failed load releases the record: the list holds only pages with their true bytes.
  LoadPage(*record);
  current_ = record.get();
  pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(record));
  return *current_;
}

TKfVirtualMemoryStream::Page& TKfVirtualMemoryStream::PageAt(std::int64_t page_offset) {
  if (current_ != nullptr && current_->offset == page_offset) return *current_;
  return PageFor(page_offset);
}

void TKfVirtualMemoryStream::CreateSwap() {
  if (swap_.is_open()) return;
  std::error_code error;
  swap_file_name_ = KfReserveTempFile(SwapFolder, error);
  // A scratch file: it goes with the stream, and also with a process that is killed.
  if (!error) error = swap_.open_scratch(swap_file_name_);
  if (error) {
    // The failure reported below is the one that counts; an empty reservation left behind is harmless.
    if (!swap_file_name_.empty()) (void)platform::delete_file(swap_file_name_);

    // A file that could not even be named is named by the folder it was to be made in.
    std::error_code unknown;
    const std::string named =
        swap_file_name_.empty() ? ExtractFilePath(KfTempFileNameFor(SwapFolder, false, unknown)) : swap_file_name_;
    throw EKfVMSErrorOpenSwap(named, error.message());
  }
  swap_size_ = 0;
  swap_position_ = 0;
}

// Pages mostly go out and come back in the order of their offsets: the file is then already where the
// next page lies, and a seek would be a system call for nothing.
void TKfVirtualMemoryStream::SwapSeek(std::int64_t offset) {
  if (swap_position_ == offset) return;
  std::error_code error;
  swap_position_ = swap_.seek(offset, 0, error);
  if (swap_position_ != offset) {
    swap_position_ = -1;
    throw EKfVMSSeekFail(swap_file_name_);
  }
}

// Closing deletes the scratch file; its name may already be another's.
void TKfVirtualMemoryStream::DropSwap() {
  swap_.close();
  outgoing_.clear();
  incoming_.clear();
}

void TKfVirtualMemoryStream::LoadPage(Page& page) {
  if (!swap_.is_open() || page.offset >= swap_size_) {
    page.data.fill(0);
    return;
  }
  const std::int64_t ahead = page.offset - incoming_offset_;
  if (ahead >= 0 && ahead + kPageSize <= static_cast<std::int64_t>(incoming_.size())) {
    std::memcpy(page.data.data(), incoming_.data() + ahead, kPageSize);
    return;
  }
  // The file holds every page that went out before this one is read.
  FlushOutgoing();
  incoming_.clear();
  SwapSeek(page.offset);
  incoming_.resize(static_cast<std::size_t>(std::min(kSwapRun, swap_size_ - page.offset)));
  std::error_code error;
  std::int64_t got = swap_.read(incoming_.data(), static_cast<std::int64_t>(incoming_.size()), error);
  if (got < kPageSize) {
    incoming_.clear();
    swap_position_ = -1;
    throw EKfVMSReadFail(kPageSize, swap_file_name_);
  }
  swap_position_ = page.offset + got;
  incoming_.resize(static_cast<std::size_t>(got / kPageSize * kPageSize));
  incoming_offset_ = page.offset;
  std::memcpy(page.data.data(), incoming_.data(), kPageSize);
}

void TKfVirtualMemoryStream::StorePage(Page& page) {
  CreateSwap();
  // What was read along of this page is no longer its content.
  const std::int64_t incoming_end = incoming_offset_ + static_cast<std::int64_t>(incoming_.size());
  if (page.offset + kPageSize > incoming_offset_ && page.offset < incoming_end) incoming_.clear();
  const std::int64_t outgoing_end = outgoing_offset_ + static_cast<std::int64_t>(outgoing_.size());
  if (!outgoing_.empty() && (page.offset != outgoing_end || static_cast<std::int64_t>(outgoing_.size()) >= kSwapRun))
    FlushOutgoing();
  if (outgoing_.empty()) {
    outgoing_.reserve(static_cast<std::size_t>(kSwapRun));
    outgoing_offset_ = page.offset;
  }
  outgoing_.insert(outgoing_.end(), page.data.begin(), page.data.end());
  page.dirty = false;
  swap_size_ = std::max(swap_size_, page.offset + kPageSize);
}

void TKfVirtualMemoryStream::FlushOutgoing() {
  if (outgoing_.empty()) return;
  // The run is gone whatever the write does: a failure ends the stream's use.
  struct Emptied {
    std::vector<std::uint8_t>& run;
    ~Emptied() { run.clear(); }
  } emptied{outgoing_};
  const std::int64_t count = static_cast<std::int64_t>(outgoing_.size());
  SwapSeek(outgoing_offset_);
  std::error_code error;
  std::int64_t put = swap_.write(outgoing_.data(), count, error);
  swap_position_ = put == count ? outgoing_offset_ + count : -1;
  if (put != count) throw EKfVMSWriteFail(kPageSize, swap_file_name_);
}

template <typename Move>
void TKfVirtualMemoryStream::EachPiece(std::int64_t count, Move move) {
  for (std::int64_t done = 0; done < count;) {
    const std::int64_t at = position_ + done;
    const std::int64_t in_page = at % kPageSize;
    const std::int64_t piece = std::min(count - done, kPageSize - in_page);
    move(PageAt(at - in_page), static_cast<std::size_t>(in_page), static_cast<std::size_t>(done),
         static_cast<std::size_t>(piece));
    done += piece;
  }
}

std::int64_t TKfVirtualMemoryStream::Read(void* buffer, std::int64_t count) {
  if (position_ < 0) return 0;
  std::int64_t n = std::max<std::int64_t>(0, std::min(count, size_ - position_));
  auto* out = static_cast<std::uint8_t*>(buffer);
  EachPiece(n, [out](Page& page, std::size_t in_page, std::size_t done, std::size_t piece) {
    std::memcpy(out + done, page.data.data() + in_page, piece);
  });
  position_ += n;
  return n;
}

std::int64_t TKfVirtualMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || position_ < 0) return 0;
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  EachPiece(count, [in](Page& page, std::size_t in_page, std::size_t done, std::size_t piece) {
    std::memcpy(page.data.data() + in_page, in + done, piece);
    page.dirty = true;
  });
  position_ += count;
  size_ = std::max(size_, position_);
  return count;
}

std::int64_t TKfVirtualMemoryStream::Seek(std::int64_t offset, int origin) {
  switch (origin) {
    case soFromBeginning: position_ = offset; break;
    case soFromCurrent: position_ += offset; break;
    case soFromEnd: position_ = size_ + offset; break;
    default: throw EKfVMSInvalidOrigin(origin);
  }
  return position_;
}

void TKfVirtualMemoryStream::SetSize(std::int64_t new_size) {
  if (new_size < 0) new_size = 0;
  if (new_size < size_) {
    for (auto page = pages_.begin(); page != pages_.end();) {
      if ((*page)->offset >= new_size) {
        if (current_ == page->get()) current_ = nullptr;
        page = pages_.erase(page);
      } else {
        ++page;
      }
    }
    std::int64_t rounded = (new_size + kPageSize - 1) / kPageSize * kPageSize;
    if (rounded < swap_size_) swap_size_ = rounded;
    // The bytes past the new end of its last page read as zeros should the stream grow again.
    if (std::int64_t tail = new_size % kPageSize; tail != 0) {
      Page& last = PageAt(new_size - tail);
      std::fill(last.data.begin() + tail, last.data.end(), std::uint8_t{0});
      last.dirty = true;
    }
  }
  size_ = new_size;
  if (position_ > size_) position_ = size_;
}

}  // namespace tarvel::archiver
