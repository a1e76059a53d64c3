#pragma once
// Texts that a system call writes into the caller's buffer after telling the length it needs
// (GetCurrentDirectory, GetTempPath, GetFullPathName).
#include <windows.h>

#include <string>
#include <system_error>

#include "native_errors.h"

namespace tarvel::platform::detail {

// call(size, buffer) gives the length it wrote, the size it needs when the buffer is too small, or 0
// when it fails: then the text is empty and the code set.
template <typename Call>
std::string system_text(Call call, std::error_code& error) {
  error.clear();
  std::string text;
  DWORD length = call(0, nullptr);
  while (length > text.size()) {
    text.assign(length, '\0');
    length = call(length, text.data());
  }
  if (length == 0) {
    error = last_native_error();
    return {};
  }
  text.resize(length);
  return text;
}

}  // namespace tarvel::platform::detail
