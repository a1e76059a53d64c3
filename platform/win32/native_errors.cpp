/*
 * Turns Windows error numbers, given or last set, into the layer's error codes, and fetches the
 * system's text for a number.
 */
#include "backend/native_errors.h"

#include <windows.h>

#include "tarvel/platform/errors.h"

namespace tarvel::platform::detail {

std::error_code from_native_error(int native) { return system_error_code(static_cast<std::uint32_t>(native)); }

std::error_code last_native_error() { return system_error_code(GetLastError()); }

// The path is ignored; the thread's last error alone is the result.
std::error_code last_path_error(const std::string&) { return last_native_error(); }

std::string unknown_error_text(int windows_number) {
  char* text = nullptr;
  // The system allocates the text, which LocalFree releases below; language 0 lets the system pick
  // one.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(windows_number), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // Drops the trailing CR, LF and spaces that system texts end with.
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  // A number with no system text gets a fallback, e.g. 1234 gives "System error 1234.".
  return message.empty() ? "System error " + std::to_string(windows_number) + "." : message;
}

}  // namespace tarvel::platform::detail
