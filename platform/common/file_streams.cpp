/*
 * Gives OpenFile whole-buffer reads and writes. Each call first checks that the file is open and
 * the count is not negative, then repeats the backend's partial transfers until the count is met.
 * Writes pass along whether set_appending has switched the handle to appending. The short
 * size_and_write_time form forwards to the three-value one and drops the link count.
 */
#include "tarvel/platform/file_streams.h"

#include "backend/file_transfers.h"
#include "tarvel/platform/errors.h"

namespace tarvel::platform {

namespace {

// A closed file is reported before a negative count; a count of zero passes and yields an empty
// code.
std::error_code usable(bool open, std::int64_t count) {
  if (!open) return make_error_code(SystemError::invalid_handle);
  return count < 0 ? make_error_code(SystemError::invalid_parameter) : std::error_code();
}

// The system may move fewer bytes than asked in one call; the calls go on until all are moved, the
// file ends or a call fails.
template <typename Byte, typename Transfer>
std::int64_t transfer_all(Byte* data, std::int64_t count, std::error_code& error, Transfer transfer) {
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t moved = transfer(data + done, count - done, error);
    // A zero-byte move with no error is taken as the end of the file, so the loop stops instead of
    // spinning and the total returned is short.
    if (error || moved == 0) break;
    done += moved;
  }
  return done;
}

}  // namespace

OpenFile::~OpenFile() { close(); }

std::int64_t OpenFile::read(void* buffer, std::int64_t count, std::error_code& error) {
  error = usable(is_open(), count);
  if (error) return 0;
  return transfer_all(static_cast<char*>(buffer), count, error,
                      [this](char* at, std::int64_t left, std::error_code& failed) {
                        return detail::read_some(handle_, at, left, failed);
                      });
}

std::int64_t OpenFile::write(const void* buffer, std::int64_t count, std::error_code& error) {
  error = usable(is_open(), count);
  if (error) return 0;
  return transfer_all(static_cast<const char*>(buffer), count, error,
                      [this](const char* at, std::int64_t left, std::error_code& failed) {
                        return detail::write_some(handle_, at, left, appending_, failed);
                      });
}

std::error_code OpenFile::set_appending() {
  if (!is_open()) return make_error_code(SystemError::invalid_handle);
  if (std::error_code error = detail::set_appending(handle_)) return error;
  // Set only after the backend succeeded, so a failed switch leaves later writes as they were.
  appending_ = true;
  return {};
}

std::error_code OpenFile::size_and_write_time(std::int64_t& size, std::uint64_t& ticks) {
  std::uint32_t links = 0;
  return size_and_write_time(size, ticks, links);
}

}  // namespace tarvel::platform
