#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <vector>

#include "backend/system_shell_open.h"
#include "wide_paths.h"

namespace tarvel::platform {

std::error_code system_shell_open(const std::string& address, WindowHandle owner) {
  const std::wstring target = detail::wide_text(address);
  const auto result = reinterpret_cast<std::intptr_t>(
      ShellExecuteW(static_cast<HWND>(owner), L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Above 32 is success; the values up to 32 are the shell's own error numbers.
  if (result > 32) return {};
  const DWORD error = GetLastError();
  return {static_cast<int>(error ? error : ERROR_FILE_NOT_FOUND), std::system_category()};
}

}  // namespace tarvel::platform
