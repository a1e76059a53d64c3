#include "wide_paths.h"

#include <windows.h>

namespace tarvel::platform::detail {

namespace {

UINT file_code_page() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

// Folders take 12 characters less than files (room for an 8.3 name).
constexpr std::size_t kShortEnough = MAX_PATH - 12;

std::wstring full_path(const std::wstring& path) {
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(length);
  return full;
}

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive with its root, or a share: the same place whatever the current folder.
bool absolute(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && separator(path[2])) return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

}  // namespace

std::wstring wide_name(const std::string& path) {
  std::wstring wide;
  if (!path.empty()) {
    int length = MultiByteToWideChar(file_code_page(), 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(file_code_page(), 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  }
  return wide;
}

std::wstring wide_path(const std::string& path) {
  const std::wstring wide = wide_name(path);
  if (wide.compare(0, 4, L"\\\\?\\") == 0 || (wide.size() < kShortEnough && absolute(wide))) return wide;
  // The long form takes no relative parts and no "/": the full path has neither.
  std::wstring full = full_path(wide);
  if (full.size() < kShortEnough) return wide;
  if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring wide_text(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow_name(const wchar_t* name) {
  int length = WideCharToMultiByte(file_code_page(), 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(file_code_page(), 0, name, -1, narrow.data(), length, nullptr, nullptr);
  narrow.resize(static_cast<std::size_t>(length - 1));
  return narrow;
}

}  // namespace tarvel::platform::detail
