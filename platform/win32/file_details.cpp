#include "tarvel/platform/file_details.h"

#include <windows.h>

#include "backend/native_errors.h"
#include "dos_stamp.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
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

std::uint32_t file_attributes(const std::string& path, std::error_code& error) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  error = attributes == INVALID_FILE_ATTRIBUTES ? detail::last_native_error() : std::error_code();
  return error ? 0 : attributes;
}

std::error_code set_file_attributes(const std::string& path, std::uint32_t attributes) {
  return detail::done_or_last_error(SetFileAttributesW(wide(path).c_str(), attributes));
}

std::error_code move_file_replacing(const std::string& from, const std::string& to) {
  return detail::done_or_last_error(
      MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

FoundEntry find_entry(const std::string& path, std::error_code& error) {
  error.clear();
  FoundEntry entry;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide(path).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    error = detail::last_native_error();
    return entry;
  }
  FindClose(search);
  entry.name = detail::narrow_name(found.cFileName);
  entry.short_name = detail::narrow_name(found.cAlternateFileName);
  entry.attributes = found.dwFileAttributes;
  entry.size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? 0
                   : static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
  return entry;
}

std::uint64_t file_write_time(const std::string& path, std::error_code& error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  error = detail::done_or_last_error(GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data));
  return error ? 0 : ticks_of(data.ftLastWriteTime);
}

std::error_code file_size_and_write_time(const std::string& path, std::int64_t& size, std::uint64_t& ticks) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return detail::last_native_error();
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return make_error_code(SystemError::access_denied);
  size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  ticks = ticks_of(data.ftLastWriteTime);
  return {};
}

std::error_code set_file_write_time(const std::string& path, std::uint64_t ticks) {
  HANDLE file = CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return detail::last_native_error();
  FILETIME written = as_file_time(ticks);
  std::error_code error = detail::done_or_last_error(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
  return error;
}

// The local time at the file's own date, by the time zone's rules for its year, daylight saving time
// included or not as at that date: FileTimeToLocalFileTime would apply the offset in force now, an hour
// off for every file from the other half of the year. Where the system keeps no rules by year for the
// zone, its present rules stand for every year.
//
// The system's own conversion to the DOS form does not fail for every year beyond its range (under
// Wine 2108 comes out as 1980): the range is checked by the layer.
std::uint32_t dos_date_time(std::uint64_t ticks) {
  FILETIME utc = as_file_time(ticks);
  SYSTEMTIME universal, local;
  if (!FileTimeToSystemTime(&utc, &universal)) return 0;
  TIME_ZONE_INFORMATION zone;
  const bool by_year = GetTimeZoneInformationForYear(universal.wYear, nullptr, &zone) != 0;
  if (!SystemTimeToTzSpecificLocalTime(by_year ? &zone : nullptr, &universal, &local)) return 0;
  return detail::dos_stamp(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
}

}  // namespace tarvel::platform
