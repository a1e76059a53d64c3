#include "tarvel/platform/file_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "backend/file_transfers.h"
#include "backend/native_errors.h"
#include "file_times.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/paths.h"

namespace tarvel::platform {

namespace {

std::string to_native(const std::string& path) { return native_path(detail::resolve_stand_in(path)); }

// No place here: another drive than Z:, or a share.
std::error_code nowhere() { return make_error_code(SystemError::path_not_found); }
std::error_code closed() { return make_error_code(SystemError::invalid_handle); }

// The four share-mode bytes: what a handle does with the file and what it refuses to others. Their
// order lets the common modes probe and hold each set of bytes with one call: a reader that lets
// others read probes "writes" and "denies read" and holds "reads" and "denies write"; a writer that
// lets others read probes and holds "denies write" and "writes".
constexpr off_t kShareBytes = off_t{1} << 62;
constexpr off_t kReads = kShareBytes, kDeniesWrite = kShareBytes + 1, kWrites = kShareBytes + 2,
                kDeniesRead = kShareBytes + 3;

bool reads(FileAccess access) { return access != FileAccess::write; }
bool writes(FileAccess access) { return access != FileAccess::read; }
bool shares_read(FileShare share) {
  return share == FileShare::read || share == FileShare::read_write || share == FileShare::read_delete;
}
bool shares_write(FileShare share) { return share == FileShare::write || share == FileShare::read_write; }

struct flock byte_run(short type, off_t first, off_t count) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = first;
  lock.l_len = count;
  return lock;
}

// The share-mode bytes as a set of bits, bit 0 for the first.
using ShareBytes = unsigned;
constexpr ShareBytes bit_of(off_t byte) { return 1u << (byte - kShareBytes); }

// Calls act(first, count) for each run of neighbouring bytes in the set, until one fails.
template <typename Act>
bool each_run(ShareBytes bytes, Act act) {
  for (off_t first = 0; first < 4;) {
    if ((bytes & (1u << first)) == 0) {
      ++first;
      continue;
    }
    off_t count = 1;
    while (first + count < 4 && (bytes & (1u << (first + count))) != 0) ++count;
    if (!act(kShareBytes + first, count)) return false;
    first += count;
  }
  return true;
}

// A probe for a write lock finds every lock that another open file description holds on the bytes.
bool bytes_free(int fd, ShareBytes bytes) {
  return each_run(bytes, [fd](off_t first, off_t count) {
    struct flock probe = byte_run(F_WRLCK, first, count);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
  });
}

bool hold_bytes(int fd, ShareBytes bytes) {
  return each_run(bytes, [fd](off_t first, off_t count) {
    struct flock lock = byte_run(F_RDLCK, first, count);
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
  });
}

// Win32's rule: the new handle's access must be shared by every open handle, and every open handle's
// access by the new handle's sharing. The locks live on a descriptor that can read: the handle itself
// when it reads (its locks go with it), else a read-only descriptor of the file's own, so that a
// write-only handle can hold them too. The descriptor that holds them, the handle, or -1 when the file
// cannot be read: then nothing is checked.
int claim_share(int fd, const std::string& native, FileAccess access, FileShare share, std::error_code& error) {
  error.clear();
  int holder = reads(access) ? fd : ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (holder < 0) return -1;
  ShareBytes refused = (reads(access) ? bit_of(kDeniesRead) : 0) | (writes(access) ? bit_of(kDeniesWrite) : 0) |
                       (shares_read(share) ? 0 : bit_of(kReads)) | (shares_write(share) ? 0 : bit_of(kWrites));
  ShareBytes held = (reads(access) ? bit_of(kReads) : 0) | (writes(access) ? bit_of(kWrites) : 0) |
                    (shares_read(share) ? 0 : bit_of(kDeniesRead)) | (shares_write(share) ? 0 : bit_of(kDeniesWrite));
  if (!bytes_free(holder, refused) || !hold_bytes(holder, held)) {
    if (holder != fd) ::close(holder);
    error = make_error_code(SystemError::sharing_violation);
    return -1;
  }
  return holder;
}

int open_flags(FileAccess access) {
  return access == FileAccess::read ? O_RDONLY : access == FileAccess::write ? O_WRONLY : O_RDWR;
}

}  // namespace

std::error_code OpenFile::create(const std::string& path) {
  return create(path, FileAccess::read_write, FileShare::none);
}

std::error_code OpenFile::create(const std::string& path, FileAccess access, FileShare share) {
  close();
  std::string native = to_native(path);
  if (native.empty()) return nowhere();
  // Emptied only once the sharing allows it, as CREATE_ALWAYS leaves a file in use alone.
  int fd = ::open(native.c_str(), open_flags(access) | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return detail::last_path_error(native);
  std::error_code error;
  int lock = claim_share(fd, native, access, share, error);
  if (!error && ::ftruncate(fd, 0) != 0) error = detail::last_native_error();
  if (error) {
    if (lock >= 0 && lock != fd) ::close(lock);
    ::close(fd);
    return error;
  }
  handle_ = fd;
  share_lock_ = lock == fd ? kClosed : lock;
  return {};
}

std::error_code OpenFile::open(const std::string& path, FileAccess access, FileShare share) {
  return open_existing(path, access, share, true);
}

std::error_code OpenFile::open_unlinked(const std::string& path, FileAccess access, FileShare share) {
  return open_existing(path, access, share, false);
}

std::error_code OpenFile::open_existing(const std::string& path, FileAccess access, FileShare share,
                                        bool follow_links) {
  close();
  std::string native = to_native(path);
  if (native.empty()) return nowhere();
  // A FIFO would hold the open until a writer came; once open, reads behave as they always do.
  int fd = ::open(native.c_str(), open_flags(access) | (follow_links ? 0 : O_NOFOLLOW) | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP && !follow_links) return make_error_code(SystemError::access_denied);
    return detail::last_path_error(native);
  }
  // Windows opens no folder as a file.
  struct stat info;
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || status < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return make_error_code(SystemError::access_denied);
  }
  std::error_code error;
  int lock = S_ISREG(info.st_mode) ? claim_share(fd, native, access, share, error) : -1;
  if (error) {
    ::close(fd);
    return error;
  }
  handle_ = fd;
  share_lock_ = lock == fd ? kClosed : lock;
  return {};
}

std::error_code OpenFile::open_scratch(const std::string& path) {
  close();
  std::string native = to_native(path);
  if (native.empty()) return nowhere();
  int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return detail::last_path_error(native);
  // Nobody can open a file without a name, so no share-mode locks are needed.
  struct stat info;
  std::error_code error;
  if (::fstat(fd, &info) != 0)
    error = detail::last_native_error();
  else if (!S_ISREG(info.st_mode))
    error = make_error_code(SystemError::access_denied);
  else if (::unlink(native.c_str()) != 0)
    error = detail::last_native_error();
  if (error) {
    ::close(fd);
    return error;
  }
  handle_ = fd;
  return {};
}

bool OpenFile::is_regular_file() const {
  struct stat info;
  return handle_ != kClosed && ::fstat(static_cast<int>(handle_), &info) == 0 && S_ISREG(info.st_mode);
}

void OpenFile::close() {
  if (share_lock_ >= 0) ::close(static_cast<int>(share_lock_));
  share_lock_ = kClosed;
  appending_ = false;
  if (handle_ == kClosed) return;
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

namespace detail {

namespace {

// A call that a signal interrupts before it moved anything is made again.
template <typename Call>
std::int64_t uninterrupted(Call call, std::error_code& error) {
  for (;;) {
    const ssize_t moved = call();
    if (moved >= 0) return moved;
    if (errno == EINTR) continue;
    error = last_native_error();
    return 0;
  }
}

}  // namespace

std::int64_t read_some(std::intptr_t handle, void* buffer, std::int64_t count, std::error_code& error) {
  return uninterrupted([&] { return ::read(static_cast<int>(handle), buffer, static_cast<std::size_t>(count)); },
                       error);
}

std::int64_t write_some(std::intptr_t handle, const void* buffer, std::int64_t count, bool, std::error_code& error) {
  return uninterrupted([&] { return ::write(static_cast<int>(handle), buffer, static_cast<std::size_t>(count)); },
                       error);
}

std::error_code set_appending(std::intptr_t handle) {
  const int fd = static_cast<int>(handle);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0) return last_native_error();
  return {};
}

}  // namespace detail

std::int64_t OpenFile::seek(std::int64_t offset, int origin, std::error_code& error) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  error = handle_ == kClosed ? closed() : whence < 0 ? make_error_code(SystemError::invalid_parameter) : std::error_code();
  if (error) return -1;
  off_t position = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
  if (position < 0) {
    // With a valid origin, lseek refuses only a position before the start.
    error = errno == EINVAL ? make_error_code(SystemError::negative_seek) : detail::last_native_error();
    return -1;
  }
  return static_cast<std::int64_t>(position);
}

std::int64_t OpenFile::size(std::error_code& error) {
  error = handle_ == kClosed ? closed() : std::error_code();
  struct stat info;
  if (!error && ::fstat(static_cast<int>(handle_), &info) != 0) error = detail::last_native_error();
  return error ? -1 : static_cast<std::int64_t>(info.st_size);
}

std::error_code OpenFile::flush_to_disk() {
  if (handle_ == kClosed) return closed();
  return ::fsync(static_cast<int>(handle_)) == 0 ? std::error_code() : detail::last_native_error();
}

std::error_code OpenFile::set_size(std::int64_t size) {
  if (handle_ == kClosed) return closed();
  if (size < 0) return make_error_code(SystemError::invalid_parameter);
  if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) return detail::last_native_error();
  std::error_code error;
  (void)seek(size, 0, error);  // the position is the size asked for: only a failure counts
  return error;

}

std::uint64_t OpenFile::write_time(std::error_code& error) {
  std::int64_t size;
  std::uint64_t ticks;
  error = size_and_write_time(size, ticks);
  return ticks;
}

std::error_code OpenFile::size_and_write_time(std::int64_t& size, std::uint64_t& ticks, std::uint32_t& links) {
  size = -1;
  ticks = 0;
  links = 0;
  if (handle_ == kClosed) return closed();
  struct stat info;
  if (::fstat(static_cast<int>(handle_), &info) != 0) return detail::last_native_error();
  size = static_cast<std::int64_t>(info.st_size);
  ticks = detail::write_time_of(info);
  links = static_cast<std::uint32_t>(info.st_nlink);
  return {};
}

}  // namespace tarvel::platform
