#include "tarvel/platform/files.h"

#include <windows.h>

#include <atomic>

#include "backend/native_errors.h"
#include "stand_in_drives.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/text.h"
#include "wide_paths.h"

namespace tarvel::platform {

namespace {

std::wstring wide(const std::string& path) { return detail::wide_path(detail::resolve_stand_in(path)); }

std::uint64_t file_time(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A new file beside the target that nobody else can be using; the name is returned in `temporary`.
HANDLE create_temporary(const std::string& path, std::string& temporary) {
  static std::atomic<unsigned> counter{0};
  std::size_t separator = path.find_last_of("\\/");
  std::string folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
  std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  // Kept short enough that the suffix never takes the name past the file system's limit.
  std::string stem = folder + "~" + name.substr(0, 160) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++) + "-" +
                std::to_string(GetTickCount64() % 1000000) + ".tmp";
    HANDLE file = CreateFileW(detail::wide_path(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

// Under Wine a folder of the Unix file system can hold pipes, devices and sockets, which it lists as
// plain files of size 0. Opened without access (which never blocks and never conflicts with the
// sharing of other handles), such an entry is no disk file. One that cannot be opened counts as a file,
// so that packing it fails with its own message.
bool on_disk(const std::string& path) {
  HANDLE file = CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  DWORD type = GetFileType(file);
  CloseHandle(file);
  return type == FILE_TYPE_DISK;
}

}  // namespace

bool same_file_name(const std::string& a, const std::string& b) { return same_text_ignoring_case(a, b); }

bool file_exists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool directory_exists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_link(const std::string& path) {
  // GetFileAttributes describes a link or junction itself; it does not follow it.
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::error_code create_directory(const std::string& path) {
  return detail::done_or_last_error(CreateDirectoryW(wide(path).c_str(), nullptr));
}

std::error_code delete_file(const std::string& path) {
  return detail::done_or_last_error(DeleteFileW(wide(path).c_str()));
}

std::error_code remove_directory(const std::string& path) {
  return detail::done_or_last_error(RemoveDirectoryW(wide(path).c_str()));
}

std::string read_file(const std::string& path, std::error_code& error) {
  error.clear();
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = detail::last_native_error();
    return {};
  }
  LARGE_INTEGER size;
  std::string data;
  if (GetFileSizeEx(file, &size)) data.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[65536];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &count, nullptr)) {
      error = detail::last_native_error();
      CloseHandle(file);
      return {};
    }
    if (count == 0) break;
    data.append(chunk, count);
  }
  CloseHandle(file);
  return data;
}

std::error_code write_file_replacing(const std::string& path, const std::string& contents) {
  std::string temporary;
  HANDLE file = create_temporary(detail::resolve_stand_in(path), temporary);
  if (file == INVALID_HANDLE_VALUE) return detail::last_native_error();
  const char* data = contents.data();
  std::size_t left = contents.size();
  bool written = true;
  while (left > 0 && written) {
    DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD count = 0;
    written = WriteFile(file, data, chunk, &count, nullptr) != 0;
    data += count;
    left -= count;
  }
  // The data must be on the disk before the rename makes it the file, or a crash could leave it empty.
  if (written) written = FlushFileBuffers(file) != 0;
  std::error_code error = written ? std::error_code() : detail::last_native_error();
  CloseHandle(file);
  if (!error && !MoveFileExW(detail::wide_path(temporary).c_str(), wide(path).c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = detail::last_native_error();
  // The write's failure is the one to report; a temporary file that stays is noted.
  if (error) log_if_failed(delete_file(temporary), "the temporary file " + temporary + " could not be deleted");

  return error;
}

std::vector<FileEntry> list_folder(const std::string& folder, std::error_code& error) {
  error.clear();
  std::vector<FileEntry> entries;
  // A folder given with "/" at its end has its separator already.
  const std::string place = detail::resolve_stand_in(folder);
  std::string prefix = !place.empty() && place.back() == '/' ? place : with_trailing_backslash(place);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(detail::wide_path(prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // Only the root of a drive can hold nothing at all, not even "." and "..".
    if (GetLastError() != ERROR_FILE_NOT_FOUND) error = detail::last_native_error();
    return entries;
  }
  do {
    std::string name = detail::narrow_name(found.cFileName);
    // No Windows name holds a separator, but Wine shows a POSIX name as it is: "x\..\..\y" would lead
    // out of this folder in every path built from it. Such an entry cannot be named, so it is not listed.
    if (name == "." || name == ".." || name.find_first_of("\\/") != std::string::npos) continue;
    FileEntry entry;
    entry.name = name;
    entry.attributes = found.dwFileAttributes;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      if (entry.size == 0 && !on_disk(prefix + name)) entry.attributes |= kAttrDevice;
    }
    entry.creation_time = file_time(found.ftCreationTime);
    entry.write_time = file_time(found.ftLastWriteTime);
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

}  // namespace tarvel::platform
