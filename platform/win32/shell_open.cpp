#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <vector>

#include "system_shell_open.h"

namespace tarvel::platform {

namespace {

std::wstring wide(const std::string& ansi) {
  if (ansi.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), text.data(), length);
  return text;
}

}  // namespace

std::error_code system_shell_open(const std::string& address, WindowHandle owner) {
  const std::wstring target = wide(address);
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(static_cast<HWND>(owner), L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Above 32 is success; the values up to 32 are the shell's own error numbers.
  if (result > 32) return {};
  const DWORD error = GetLastError();
  return {static_cast<int>(error ? error : ERROR_FILE_NOT_FOUND), std::system_category()};
}

}  // namespace tarvel::platform
