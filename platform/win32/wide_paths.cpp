/*
 * Converts narrow paths between the file calls' code page and UTF-16 and builds the forms that the
 * wide file calls take. full_path splits off the last name, lets GetFullPathNameW expand only the
 * folders before it, and adds the name back unchanged. wide_path prefixes that result with "\\?\"
 * or "\\?\UNC\". wide_folder keeps the plain form while it is short enough. narrow_name converts a
 * wide result back.
 */
#include "wide_paths.h"

#include <windows.h>

#include "system_texts.h"

namespace tarvel::platform::detail {

namespace {

// The code page follows the process's file API setting, so names match what the ANSI file calls
// would see.
UINT file_code_page() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

// Folders take 12 characters less than files (room for an 8.3 name).
constexpr std::size_t kShortEnough = MAX_PATH - 12;

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// rfind starting at 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::wstring& text, const wchar_t* start) { return text.rfind(start, 0) == 0; }

}  // namespace

std::wstring wide_name(const std::string& path) {
  std::wstring wide;
  if (!path.empty()) {
    // The first call only measures. The length is explicit, so no terminator is counted.
    int length = MultiByteToWideChar(file_code_page(), 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(file_code_page(), 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  }
  return wide;
}

std::wstring full_path(const std::wstring& path) {
  // Empty names nothing, and the "\\?\" and "\\.\" forms are full paths taken as they are.
  if (path.empty() || starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\")) return path;
  // The last name runs from the last separator, or from a drive's "X:", to the end.
  std::size_t cut = path.find_last_of(L"\\/");
  // "C:\music\nul.mp3" cuts after the last backslash, giving folder "C:\music\" and name
  // "nul.mp3". "D:song" cuts at 2, giving "D:" and "song". "song" cuts at 0, so its folder becomes
  // "." below.
  cut = cut != std::wstring::npos ? cut + 1 : path.size() >= 2 && path[1] == L':' ? 2 : 0;
  std::wstring folder = path.substr(0, cut), name = path.substr(cut);
  // "." and ".." have to be expanded, so the whole path goes to the system and no name is kept
  // apart.
  if (name == L"." || name == L"..") {
    folder = path;
    name.clear();
  }
  if (folder.empty()) folder = L".";
  std::error_code unexpanded;
  std::wstring full = system_text_of<wchar_t>(
      [&folder](DWORD size, wchar_t* buffer) { return GetFullPathNameW(folder.c_str(), size, buffer, nullptr); },
      unexpanded);
  if (unexpanded) return path;
  // A separator is added only when the expanded folder lacks one, so "C:\" does not become "C:\\".
  if (!name.empty() && !separator(full.back())) full += L'\\';
  return full + name;
}

std::wstring wide_path(const std::string& path) {
  const std::wstring full = full_path(wide_name(path));
  if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) return full;
  // "\\server\share\a.mp3" becomes "\\?\UNC\server\share\a.mp3".
  if (full.size() >= 2 && separator(full[0]) && separator(full[1])) return L"\\\\?\\UNC\\" + full.substr(2);
  // "C:\a.mp3" becomes "\\?\C:\a.mp3". A path of any other shape is returned without a prefix.
  if (full.size() >= 3 && full[1] == L':' && separator(full[2])) return L"\\\\?\\" + full;
  return full;
}

std::wstring wide_folder(const std::string& path) {
  const std::wstring wide = wide_name(path);
  // The full path's length decides the form, while the plain form returned is the path as given. A
  // 100-character full path keeps the given form; one of 248 (MAX_PATH - 12) or more takes the
  // "\\?\" form.
  return full_path(wide).size() < kShortEnough ? wide : wide_path(path);
}

std::wstring wide_text(const std::string& text) {
  if (text.empty()) return {};
  // This always uses the ANSI code page, not the file calls' code page.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow_name(const wchar_t* name) {
  // A length of -1 makes the count include the terminator, so 1 means an empty name and 0 means
  // the conversion failed.
  int length = WideCharToMultiByte(file_code_page(), 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(file_code_page(), 0, name, -1, narrow.data(), length, nullptr, nullptr);
  // The terminator that WideCharToMultiByte wrote is cut off.
  narrow.resize(static_cast<std::size_t>(length - 1));
  return narrow;
}

}  // namespace tarvel::platform::detail
