#include "tarvel/platform/file_details.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "backend/native_errors.h"
#include "dos_stamp.h"
#include "file_times.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"

namespace tarvel::platform {

namespace {

using detail::kSecondsFrom1601To1970;
using detail::kTicksPerSecond;

std::string to_native(const std::string& path) { return native_path(detail::resolve_stand_in(path)); }

std::string name_of(const std::string& native) {
  // Trailing slashes are dropped first, so "/a/b//" names "b"; the root "/" keeps its one slash
  // and gives an empty name.
  std::string trimmed = native;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The file's status, or the code of the failure.
std::error_code stat_path(const std::string& path, std::string& native, struct stat& info) {
  native = to_native(path);
  if (native.empty()) return make_error_code(SystemError::path_not_found);
  return ::stat(native.c_str(), &info) == 0 ? std::error_code() : detail::last_path_error(native);
}

// The attributes that the architecture gives POSIX files.
std::uint32_t attributes_of(const std::string& native, const struct stat& info) {
  std::uint32_t attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= kAttrDirectory;
  // Only regular files get the archive bit; anything that is neither a file nor a folder, such as
  // a pipe, is flagged as a device.
  if (S_ISREG(info.st_mode)) attributes |= kAttrArchive;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) attributes |= kAttrDevice;
  // Read-only follows the owner's write bit alone, not the caller's actual rights.
  if ((info.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
  std::string name = name_of(native);
  // A name starting with a dot is hidden, except the "." and ".." entries.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= kAttrHidden;
  return attributes;
}

}  // namespace

std::uint32_t file_attributes(const std::string& path, std::error_code& error) {
  std::string native;
  struct stat info;
  error = stat_path(path, native, info);
  return error ? 0 : attributes_of(native, info);
}

std::error_code set_file_attributes(const std::string& path, std::uint32_t attributes) {
  std::string native;
  struct stat info;
  if (std::error_code error = stat_path(path, native, info)) return error;
  // Only the permission bits are kept, and only the owner's write bit changes; every other
  // attribute asked for has no effect.
  mode_t mode = info.st_mode & 07777;
  mode = (attributes & kAttrReadOnly) != 0 ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  return ::chmod(native.c_str(), mode) == 0 ? std::error_code() : detail::last_native_error();
}

std::error_code move_file_replacing(const std::string& from, const std::string& to) {
  std::string source = to_native(from), target = to_native(to);
  if (source.empty() || target.empty()) return make_error_code(SystemError::path_not_found);
  if (::rename(source.c_str(), target.c_str()) == 0) return {};
  // ENOENT with the file there: the target's folder is missing.
  if (errno == ENOENT && ::access(source.c_str(), F_OK) == 0) return make_error_code(SystemError::path_not_found);
  return detail::last_path_error(source);
}

FoundEntry find_entry(const std::string& path, std::error_code& error) {
  std::string native;
  struct stat info;
  FoundEntry entry;
  error = stat_path(path, native, info);
  if (error) return entry;
  entry.name = name_of(native);
  entry.attributes = attributes_of(native, info);
  entry.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
  return entry;
}

std::uint64_t file_write_time(const std::string& path, std::error_code& error) {
  std::string native;
  struct stat info;
  error = stat_path(path, native, info);
  return error ? 0 : detail::write_time_of(info);
}

std::error_code file_size_and_write_time(const std::string& path, std::int64_t& size, std::uint64_t& ticks) {
  std::string native;
  struct stat info;
  if (std::error_code error = stat_path(path, native, info)) return error;
  // A folder is refused with access_denied, and size and ticks are then left unset.
  if (S_ISDIR(info.st_mode)) return make_error_code(SystemError::access_denied);
  size = static_cast<std::int64_t>(info.st_size);
  ticks = detail::write_time_of(info);
  return {};
}

std::error_code set_file_write_time(const std::string& path, std::uint64_t ticks) {
  std::string native = to_native(path);
  if (native.empty()) return make_error_code(SystemError::path_not_found);
  struct timespec times[2];
  // UTIME_OMIT leaves the access time as it is, so only the modification time is set.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  // Ticks are 100 ns units since 1601: 116444736000000005 gives 11644473600 s, which is 0 Unix
  // seconds, and a remainder of 5 ticks, which is 500 ns.
  times[1].tv_sec = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
  times[1].tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return ::utimensat(AT_FDCWD, native.c_str(), times, 0) == 0 ? std::error_code() : detail::last_path_error(native);
}

std::uint32_t dos_date_time(std::uint64_t ticks) {
  time_t seconds = static_cast<time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
  struct tm local;
  // The stamp uses local time; a time that localtime_r cannot convert yields 0.
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  return detail::dos_stamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
}

}  // namespace tarvel::platform
