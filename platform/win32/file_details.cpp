#include "tarvel/platform/file_details.h"

#include <windows.h>

#include "dos_stamp.h"
#include "stand_in_drives.h"
#include "wide_paths.h"

namespace tarvel::platform {

namespace {

FILETIME as_file_time(std::uint64_t ticks) {
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

std::wstring wide(const std::string& path) { return detail::wide_path(detail::resolve_stand_in(path)); }

std::uint64_t ticks_of(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

std::int64_t file_attributes(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? -1 : static_cast<std::int64_t>(attributes);
}

std::uint32_t create_folder(const std::string& path) {
  return CreateDirectoryW(wide(path).c_str(), nullptr) ? 0 : GetLastError();
}

std::uint32_t set_file_attributes(const std::string& path, std::uint32_t attributes) {
  return SetFileAttributesW(wide(path).c_str(), attributes) ? 0 : GetLastError();
}

std::uint32_t move_file_replacing(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : GetLastError();
}

bool find_entry(const std::string& path, FoundEntry& entry) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  entry.name = detail::narrow_name(found.cFileName);
  entry.short_name = detail::narrow_name(found.cAlternateFileName);
  entry.attributes = found.dwFileAttributes;
  entry.size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? 0
                   : static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
  return true;
}

bool file_write_time(const std::string& path, std::uint64_t& ticks) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  ticks = ticks_of(data.ftLastWriteTime);
  return true;
}

bool set_file_write_time(const std::string& path, std::uint64_t ticks) {
  HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME written = as_file_time(ticks);
  bool done = SetFileTime(file, nullptr, nullptr, &written) != 0;
  CloseHandle(file);
  return done;
}

// The system's own conversion to the DOS form does not fail for every year beyond its range (under
// Wine 2108 comes out as 1980): the range is checked by the layer.
std::uint32_t dos_date_time(std::uint64_t ticks) {
  FILETIME utc = as_file_time(ticks), local;
  SYSTEMTIME fields;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &fields)) return 0;
  return detail::dos_stamp(fields.wYear, fields.wMonth, fields.wDay, fields.wHour, fields.wMinute, fields.wSecond);
}

}  // namespace tarvel::platform
