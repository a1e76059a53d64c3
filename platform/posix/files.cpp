#include "tarvel/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <random>

#include "backend/native_errors.h"
#include "file_times.h"
#include "stand_in_drives.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform {

namespace {

using detail::file_time;

std::string to_native(const std::string& path) { return native_path(detail::resolve_stand_in(path)); }

// No place here: another drive than Z:, or a share.
std::error_code nowhere() { return make_error_code(SystemError::path_not_found); }

bool native_stat(const std::string& path, struct stat& info) {
  std::string native = to_native(path);
  return !native.empty() && ::stat(native.c_str(), &info) == 0;
}

std::string folder_of(const std::string& native) {
  std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return {};
  return native.substr(0, slash + 1);
}

std::string name_of(const std::string& native) {
  std::size_t slash = native.rfind('/');
  return slash == std::string::npos ? native : native.substr(slash + 1);
}

bool write_all(int fd, const std::string& contents) {
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// A new file beside the target that nobody else can be using; the name is returned in `temporary`.
int create_temporary(const std::string& native, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 random{std::random_device{}()};
  // Kept short enough that the suffix never takes the name past the file system's limit.
  std::string stem = folder_of(native) + "." + name_of(native).substr(0, 160) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = stem + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(random() % 1000000) + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

bool same_file_name(const std::string& a, const std::string& b) { return a == b; }

bool file_exists(const std::string& path) {
  struct stat info;
  return native_stat(path, info) && !S_ISDIR(info.st_mode);
}

bool directory_exists(const std::string& path) {
  struct stat info;
  return native_stat(path, info) && S_ISDIR(info.st_mode);
}

bool is_link(const std::string& path) {
  const std::string native = to_native(path);
  struct stat info;
  return !native.empty() && ::lstat(native.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::error_code create_directory(const std::string& path) {
  std::string native = to_native(path);
  if (native.empty()) return nowhere();
  return ::mkdir(native.c_str(), 0777) == 0 ? std::error_code() : detail::last_path_error(native);
}

std::error_code delete_file(const std::string& path) {
  std::string native = to_native(path);
  if (native.empty()) return nowhere();
  struct stat info;
  if (::lstat(native.c_str(), &info) != 0) return detail::last_path_error(native);
  // Windows deletes no folder as a file.
  if (S_ISDIR(info.st_mode)) return make_error_code(SystemError::access_denied);
  return ::unlink(native.c_str()) == 0 ? std::error_code() : detail::last_path_error(native);
}

std::error_code remove_directory(const std::string& path) {
  std::string native = to_native(path);
  if (native.empty()) return nowhere();
  if (::rmdir(native.c_str()) == 0) return {};
  // Windows names a file that is no folder "The directory name is invalid."
  if (errno == ENOTDIR && ::access(native.c_str(), F_OK) == 0)
    return make_error_code(SystemError::directory_name_invalid);
  return detail::last_path_error(native);
}

std::string read_file(const std::string& path, std::error_code& error) {
  error.clear();
  std::string native = to_native(path);
  if (native.empty()) {
    error = nowhere();
    return {};
  }
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = detail::last_path_error(native);
    return {};
  }
  struct stat info;
  if (::fstat(fd, &info) != 0)
    error = detail::last_native_error();
  else if (S_ISDIR(info.st_mode))
    error = make_error_code(SystemError::access_denied);  // Windows opens no folder as a file
  if (error) {
    ::close(fd);
    return {};
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(info.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t count = ::read(fd, chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = detail::last_native_error();
      ::close(fd);
      return {};
    }
    if (count == 0) break;
    data.append(chunk, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return data;
}

std::error_code write_file_replacing(const std::string& path, const std::string& contents) {
  std::string native = to_native(path);
  if (native.empty()) return nowhere();
  std::string temporary;
  int fd = create_temporary(native, temporary);
  if (fd < 0) return detail::last_path_error(native);
  // The new file keeps the permissions of the one it replaces.
  struct stat old_info;
  if (::stat(native.c_str(), &old_info) == 0 && S_ISREG(old_info.st_mode)) ::fchmod(fd, old_info.st_mode & 07777);
  // The data must be on the disk before the rename makes it the file, or a crash could leave it empty.
  if (!write_all(fd, contents) || ::fsync(fd) != 0) {
    std::error_code error = detail::last_native_error();
    ::close(fd);
    ::unlink(temporary.c_str());
    return error;
  }
  if (::close(fd) != 0) {
    std::error_code error = detail::last_native_error();
    ::unlink(temporary.c_str());
    return error;
  }
  if (::rename(temporary.c_str(), native.c_str()) != 0) {
    std::error_code error = detail::last_native_error();
    ::unlink(temporary.c_str());
    return error;
  }
  return {};
}

std::vector<FileEntry> list_folder(const std::string& folder, std::error_code& error) {
  error.clear();
  std::vector<FileEntry> entries;
  std::string native = to_native(folder);
  if (native.empty()) {
    error = nowhere();
    return entries;
  }
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) {
    error = errno == ENOENT ? make_error_code(SystemError::path_not_found) : detail::last_native_error();
    return entries;
  }
  int dir_fd = ::dirfd(dir);
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    // A "\" in a name would read as a separator in every Windows path the core builds from it:
    // "x\..\..\y" would lead out of this folder. Such an entry cannot be named, so it is not listed.
    if (name == "." || name == ".." || name.find('\\') != std::string::npos) continue;
    struct statx info;
    if (::statx(dir_fd, item->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) continue;
    FileEntry entry;
    entry.name = name;
    if (S_ISLNK(info.stx_mode)) {
      entry.attributes |= kAttrReparsePoint;
      // A link to a pipe, device or socket would block whoever opens it as much as the thing itself.
      struct stat target;
      if (::fstatat(dir_fd, item->d_name, &target, 0) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode))
        entry.attributes |= kAttrDevice;
    } else if (S_ISDIR(info.stx_mode)) {
      entry.attributes |= kAttrDirectory;
    } else if (S_ISREG(info.stx_mode)) {
      entry.attributes |= kAttrArchive;
      entry.size = info.stx_size;
    } else {
      entry.attributes |= kAttrDevice;
    }
    if (!S_ISLNK(info.stx_mode) && (info.stx_mode & S_IWUSR) == 0) entry.attributes |= kAttrReadOnly;
    if (name[0] == '.') entry.attributes |= kAttrHidden;
    entry.write_time = file_time(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    entry.creation_time = (info.stx_mask & STATX_BTIME) != 0
                              ? file_time(info.stx_btime.tv_sec, info.stx_btime.tv_nsec)
                              : entry.write_time;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  // NTFS gives a folder's names in its own order, by name with letter case ignored; in that order the
  // pages list a folder alike on both systems. Names that differ only in case cannot meet on NTFS: they
  // keep a fixed order of their own.
  std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
    const int order = compare_text_ignoring_case(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return entries;
}

}  // namespace tarvel::platform
