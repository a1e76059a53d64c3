#include "tarvel/platform/file_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stand_in_drives.h"
#include "tarvel/platform/paths.h"

namespace tarvel::platform {

namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;

std::string to_native(const std::string& path) { return native_path(detail::resolve_stand_in(path)); }

}  // namespace

OpenFile::~OpenFile() { close(); }

std::uint32_t OpenFile::create(const std::string& path) {
  close();
  std::string native = to_native(path);
  if (native.empty()) return ENOENT;
  int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return static_cast<std::uint32_t>(errno);
  handle_ = fd;
  return 0;
}

std::uint32_t OpenFile::open(const std::string& path, FileAccess access, FileShare) {
  close();
  std::string native = to_native(path);
  if (native.empty()) return ENOENT;
  int flags = access == FileAccess::read ? O_RDONLY : access == FileAccess::write ? O_WRONLY : O_RDWR;
  int fd = ::open(native.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return static_cast<std::uint32_t>(errno);
  // Windows opens no folder as a file.
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  handle_ = fd;
  return 0;
}

void OpenFile::close() {
  if (handle_ == kClosed) return;
  ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

std::int64_t OpenFile::read(void* buffer, std::int64_t count) {
  if (handle_ == kClosed || count < 0) return -1;
  char* data = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    ssize_t got = ::read(static_cast<int>(handle_), data + done, static_cast<std::size_t>(count - done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::int64_t OpenFile::write(const void* buffer, std::int64_t count) {
  if (handle_ == kClosed || count < 0) return -1;
  const char* data = static_cast<const char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    ssize_t put = ::write(static_cast<int>(handle_), data + done, static_cast<std::size_t>(count - done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += put;
  }
  return done;
}

std::int64_t OpenFile::seek(std::int64_t offset, int origin) {
  if (handle_ == kClosed) return -1;
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  off_t position = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
  return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

std::int64_t OpenFile::size() {
  struct stat info;
  if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool OpenFile::set_size(std::int64_t size) {
  if (handle_ == kClosed || size < 0) return false;
  if (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) return false;
  return seek(size, 0) == size;
}

std::uint64_t OpenFile::write_time() {
  struct stat info;
  if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &info) != 0) return 0;
  std::int64_t seconds = info.st_mtim.tv_sec + kSecondsFrom1601To1970;
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 10000000ULL + static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 100;
}

std::string system_error_text(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }

}  // namespace tarvel::platform
