#include "tarvel/platform/file_streams.h"

#include <windows.h>

#include "backend/file_transfers.h"
#include "backend/native_errors.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "wide_paths.h"

namespace tarvel::platform {

namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::error_code closed() { return make_error_code(SystemError::invalid_handle); }

DWORD share_flags(FileShare share) {
  switch (share) {
    case FileShare::none: return 0;
    case FileShare::read: return FILE_SHARE_READ;
    case FileShare::write: return FILE_SHARE_WRITE;
    case FileShare::read_write: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case FileShare::read_delete: return FILE_SHARE_READ | FILE_SHARE_DELETE;
  }
  // Reached only for a value outside the listed ones, which then shares nothing.
  return 0;
}

DWORD access_flags(FileAccess access) {
  switch (access) {
    case FileAccess::read: return GENERIC_READ;
    case FileAccess::write: return GENERIC_WRITE;
    case FileAccess::read_write: return GENERIC_READ | GENERIC_WRITE;
  }
  // A value outside the listed ones falls back to read access only.
  return GENERIC_READ;
}

// At most a gigabyte a call: the count the system takes is 32 bits wide.
DWORD chunk_of(std::int64_t count) { return count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count); }

// CreateFile; the handle is set only when it succeeds.
std::error_code open_handle(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                            std::intptr_t& handle) {
  HANDLE file = CreateFileW(detail::wide_path(detail::resolve_stand_in(path)).c_str(), access, share, nullptr,
                            disposition, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) return detail::last_native_error();
  // The handle is stored only after the check above, so on failure the caller's handle keeps
  // kClosed from the close that came before.
  handle = reinterpret_cast<std::intptr_t>(file);
  return {};
}

}  // namespace

std::error_code OpenFile::create(const std::string& path) {
  // Read-write with no sharing: CREATE_ALWAYS empties an existing file or makes a new one.
  close();
  return open_handle(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, handle_);
}

std::error_code OpenFile::create(const std::string& path, FileAccess access, FileShare share) {
  close();
  return open_handle(path, access_flags(access), share_flags(share), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, handle_);
}

std::error_code OpenFile::open(const std::string& path, FileAccess access, FileShare share) {
  return open_existing(path, access, share, true);
}

std::error_code OpenFile::open_unlinked(const std::string& path, FileAccess access, FileShare share) {
  return open_existing(path, access, share, false);
}

std::error_code OpenFile::open_existing(const std::string& path, FileAccess access, FileShare share,
                                        bool follow_links) {
  // Closing first means a failed open never leaves the earlier file open.
  close();
  // The link itself is opened, not what it leads to, and then refused by its attribute.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  if (std::error_code error =
          open_handle(path, access_flags(access), share_flags(share), OPEN_EXISTING, flags, handle_))
    return error;
  // When links are not followed, the attribute is read from the handle just opened, so the check
  // applies to the very object opened rather than to a second lookup of the path.
  if (follow_links) return {};
  BY_HANDLE_FILE_INFORMATION information;
  // On this failure, and on refusal below, the handle is closed again so the object ends closed.
  if (!GetFileInformationByHandle(as_handle(handle_), &information)) {
    const std::error_code error = detail::last_native_error();
    close();
    return error;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    close();
    return make_error_code(SystemError::access_denied);
  }
  return {};
}

std::error_code OpenFile::open_scratch(const std::string& path) {
  close();
  // The file must already exist. The system deletes it when its last handle is closed, and the
  // temporary attribute lets its data stay in the cache.
  return open_handle(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, handle_);
}

bool OpenFile::is_regular_file() const {
  // Folders open only with backup semantics, which open_handle never asks for.
  return handle_ != kClosed && GetFileType(as_handle(handle_)) == FILE_TYPE_DISK;
}

void OpenFile::close() {
  // Reset even when nothing is open, so a later open never starts in append mode.
  appending_ = false;
  if (handle_ == kClosed) return;
  CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

namespace detail {

// Returns the count read, which may be less than asked for; zero with no error set means the end
// of the file. error is set only on failure and is never cleared here.
std::int64_t read_some(std::intptr_t handle, void* buffer, std::int64_t count, std::error_code& error) {
  DWORD got = 0;
  if (ReadFile(as_handle(handle), buffer, chunk_of(count), &got, nullptr)) return got;
  error = last_native_error();
  return 0;
}

std::int64_t write_some(std::intptr_t handle, const void* buffer, std::int64_t count, bool at_end,
                        std::error_code& error) {
  DWORD put = 0;
  // Both halves of the offset at their highest: the system's own "at the end of the file".
  OVERLAPPED end = {};
  end.Offset = end.OffsetHigh = 0xFFFFFFFF;
  // With the end offset each write lands at the file's current end whatever the position; without
  // it the write goes at the current position.
  if (WriteFile(as_handle(handle), buffer, chunk_of(count), &put, at_end ? &end : nullptr)) return put;
  error = last_native_error();
  return 0;
}

// There is nothing for the system to set: each write meant for the end carries its own offset
// through write_some.
std::error_code set_appending(std::intptr_t) { return {}; }

}  // namespace detail

std::int64_t OpenFile::seek(std::int64_t offset, int origin, std::error_code& error) {
  // Origins 0, 1 and 2 map to begin, current and end; any other value gives invalid_parameter, and
  // a closed handle is reported before that. For example, seek(-10, 2) on a 100-byte file returns
  // 90.
  bool valid = origin >= 0 && origin <= 2;
  error = handle_ == kClosed ? closed() : !valid ? make_error_code(SystemError::invalid_parameter) : std::error_code();
  if (error) return -1;
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(as_handle(handle_), distance, &position, method)) {
    error = detail::last_native_error();
    return -1;
  }
  return position.QuadPart;
}

std::int64_t OpenFile::size(std::error_code& error) {
  error = handle_ == kClosed ? closed() : std::error_code();
  LARGE_INTEGER size;
  // The size is read only when the handle is open; on any error -1 is returned.
  if (!error && !GetFileSizeEx(as_handle(handle_), &size)) error = detail::last_native_error();
  return error ? -1 : size.QuadPart;
}

std::error_code OpenFile::flush_to_disk() {
  if (handle_ == kClosed) return closed();
  return FlushFileBuffers(as_handle(handle_)) ? std::error_code() : detail::last_native_error();
}

std::error_code OpenFile::set_size(std::int64_t size) {
  if (handle_ == kClosed) return closed();
  if (size < 0) return make_error_code(SystemError::invalid_parameter);
  std::error_code error;
  (void)seek(size, 0, error);  // the position is the size asked for: only a failure counts
  // SetEndOfFile cuts or extends the file at the current position, which the seek has just put at
  // the size asked for. The position stays there afterwards: set_size(0) empties the file and
  // leaves the position at 0.
  if (!error && !SetEndOfFile
(as_handle(handle_))) error = detail::last_native_error();
  return error;
}

std::uint64_t OpenFile::write_time(std::error_code& error) {
  error = handle_ == kClosed ? closed() : std::error_code();
  FILETIME written;
  if (!error && !GetFileTime(as_handle(handle_), nullptr, nullptr, &written)) error = detail::last_native_error();
  if (error) return 0;
  // The two halves join into one count of 100-nanosecond ticks since 1601, the FILETIME form used
  // by the other time functions.
  return (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

std::error_code OpenFile::size_and_write_time(std::int64_t& size, std::uint64_t& ticks, std::uint32_t& links) {
  // The outputs are set before any check, so every failure leaves -1, 0 and 0.
  size = -1;
  ticks = 0;
  links = 0;
  if (handle_ == kClosed) return closed();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(as_handle(handle_), &info)) return detail::last_native_error();
  size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  // The number of hard links to the file.
  links = info.nNumberOfLinks;
  return {};
}

}  // namespace tarvel::platform
