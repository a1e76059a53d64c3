#include "tarvel/platform/file_streams.h"

#include <windows.h>

#include "stand_in_drives.h"
#include "wide_paths.h"

namespace tarvel::platform {

namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

DWORD share_flags(FileShare share) {
  switch (share) {
    case FileShare::none: return 0;
    case FileShare::read: return FILE_SHARE_READ;
    case FileShare::write: return FILE_SHARE_WRITE;
    case FileShare::read_write: return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  return 0;
}

DWORD access_flags(FileAccess access) {
  switch (access) {
    case FileAccess::read: return GENERIC_READ;
    case FileAccess::write: return GENERIC_WRITE;
    case FileAccess::read_write: return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

}  // namespace

OpenFile::~OpenFile() { close(); }

std::uint32_t OpenFile::create(const std::string& path) {
  close();
  HANDLE file = CreateFileW(detail::wide_path(detail::resolve_stand_in(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

std::uint32_t OpenFile::create(const std::string& path, FileAccess access, FileShare share) {
  close();
  HANDLE file = CreateFileW(detail::wide_path(detail::resolve_stand_in(path)).c_str(), access_flags(access), share_flags(share), nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

std::uint32_t OpenFile::open(const std::string& path, FileAccess access, FileShare share) {
  close();
  HANDLE file = CreateFileW(detail::wide_path(detail::resolve_stand_in(path)).c_str(), access_flags(access), share_flags(share), nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

std::uint32_t OpenFile::open_scratch(const std::string& path) {
  close();
  HANDLE file = CreateFileW(detail::wide_path(detail::resolve_stand_in(path)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

void OpenFile::close() {
  if (handle_ == kClosed) return;
  CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

std::int64_t OpenFile::read(void* buffer, std::int64_t count) {
  if (handle_ == kClosed || count < 0) return -1;
  char* data = static_cast<char*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    DWORD chunk = count - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - done);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), data + done, chunk, &got, nullptr)) return done > 0 ? done : -1;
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
    DWORD chunk = count - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - done);
    DWORD put = 0;
    if (!WriteFile(as_handle(handle_), data + done, chunk, &put, nullptr)) return done > 0 ? done : -1;
    if (put == 0) break;
    done += put;
  }
  return done;
}

std::int64_t OpenFile::seek(std::int64_t offset, int origin) {
  if (handle_ == kClosed || origin < 0 || origin > 2) return -1;
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  DWORD method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(as_handle(handle_), distance, &position, method)) return -1;
  return position.QuadPart;
}

std::int64_t OpenFile::size() {
  LARGE_INTEGER size;
  if (handle_ == kClosed || !GetFileSizeEx(as_handle(handle_), &size)) return -1;
  return size.QuadPart;
}

bool OpenFile::set_size(std::int64_t size) {
  if (handle_ == kClosed || size < 0 || seek(size, 0) != size) return false;
  return SetEndOfFile(as_handle(handle_)) != 0;
}

std::uint64_t OpenFile::write_time() {
  FILETIME written;
  if (handle_ == kClosed || !GetFileTime(as_handle(handle_), nullptr, nullptr, &written)) return 0;
  return (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
}

std::string system_error_text(std::uint32_t code) {
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  return message;
}

}  // namespace tarvel::platform
