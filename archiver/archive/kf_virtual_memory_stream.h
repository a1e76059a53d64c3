#pragma once
// A read-write stream in pages of 4096 bytes, of which at most a page limit stay in memory (25 by
// default, 100 KB); the others go to a swap file in a temporary folder, made when the first written page
// has to leave memory and deleted with the stream, or with the process however it ends.
//
// Pages go out and come back mostly in the order of their offsets, so the swap file is moved in runs of
// up to 64 KiB: pages that leave memory one after the other at neighbouring offsets are written with one
// call, and a page read back brings the pages after it along. A failed write of such a run is reported by
// the read or write that moves the next run.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archiver/runtime/kf_streams.h"
#include "tarvel/platform/file_streams.h"

namespace tarvel::archiver {

class TKfVirtualMemoryStream : public TStream {
 public:
  static constexpr std::int64_t kPageSize = 4096;
  static constexpr std::int64_t kDefaultMemoryLimit = 102400;
  static constexpr int kMostPages = 256;
  static constexpr std::int64_t kSwapRun = 65536;  // the most bytes moved to or from the swap file at once

  TKfVirtualMemoryStream();
  ~TKfVirtualMemoryStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, int origin) override;
  void SetSize(std::int64_t new_size) override;

  // The memory limit in bytes, rounded up to whole pages (at most 256). Below one page it is refused
  // with std::invalid_argument and the old limit stays.
  void ApplyMemoryLimit(std::int64_t bytes);

  std::string SwapFolder;  // empty: the system's temporary folder

  std::int64_t MemoryLimit() const { return memory_limit_; }
  int PageLimit() const { return page_limit_; }
  int PagesInMemory() const { return static_cast<int>(pages_.size()); }
  std::int64_t SwapSize() const { return swap_size_; }
  const std::string& SwapFileName() const { return swap_file_name_; }
  bool HasSwapFile() const { return swap_.is_open(); }

 private:
  struct Page {
    std::int64_t offset = 0;
    std::int32_t stamp = 0;
    bool dirty = false;
    std::array<std::uint8_t, kPageSize> data{};
  };

  std::int64_t LimitPages(std::int64_t bytes);
  std::size_t OldestPage() const;
  std::int32_t NextStamp();
  Page& PageFor(std::int64_t offset);
  void CreateSwap();
  void DropSwap();
  void SwapSeek(std::int64_t offset);
  void LoadPage(Page& page);
  void StorePage(Page& page);
  void FlushOutgoing();
  Page& PageAt(std::int64_t page_offset);
  // Calls move(page, offset in the page, offset from the position, bytes) for each page that the
  // count bytes from the position touch, in turn.
  template <typename Move>
  void EachPiece(std::int64_t count, Move move);

  Page* current_ = nullptr;  // null, or a page in the list
  std::int32_t stamp_counter_ = 0;
  std::int64_t memory_limit_ = 0;
  int page_limit_ = 0;
  std::vector<std::unique_ptr<Page>> pages_;  // ascending offsets
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  std::string swap_file_name_;
  std::int64_t swap_size_ = 0;
  std::int64_t swap_position_ = -1;  // where the swap file stands; -1 when that is not known
  platform::OpenFile swap_;
  // Pages that have left memory and are not yet in the swap file, neighbours from outgoing_offset_ on.
  std::vector<std::uint8_t> outgoing_;
  std::int64_t outgoing_offset_ = 0;
  // The swap file's bytes from incoming_offset_ on, read along with the last page read back.
  std::vector<std::uint8_t> incoming_;
  std::int64_t incoming_offset_ = 0;
};

}  // namespace tarvel::archiver
