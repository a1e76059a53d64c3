#pragma once
// Texts that a system call writes into the caller's buffer after telling the length it needs
// (GetCurrentDirectory, GetTempPath, GetFullPathName), in the call's own characters: wide texts for
// the wide calls, which alone reach beyond MAX_PATH.
#include <windows.h>

#include <string>
#include <system_error>

#include "backend/native_errors.h"
#include "wide_paths.h"

namespace tarvel::platform::detail {

// call(size, buffer) gives the length it wrote, the size it needs when the buffer is too small, or 0
// when it fails: then the text is empty and the code set.
template <typename Char, typename Call>
std::basic_string<Char> system_text_of(Call call, std::error_code& error) {
  error.clear();
  std::basic_string<Char> text;
  DWORD length = call(0, nullptr);
  while (length > text.size()) {
    text.assign(length, Char());
    length = call(length, text.data());
  }
  if (length == 0) {
    error = last_native_error();
    return {};
  }
  text.resize(length);
  return text;
}

// The text of a wide call in the file calls' code page.
template <typename Call>
std::string system_text(Call call, std::error_code& error) {
  const std::wstring text = system_text_of<wchar_t>(call, error);
  return error ? std::string() : narrow_name(text.c_str());
}

}  // namespace tarvel::platform::detail
