#pragma once
// Paths for the system's wide file calls, which alone reach beyond MAX_PATH characters.
#include <string>

namespace tarvel::platform::detail {

// The path in UTF-16 from the file calls' code page (ANSI, or OEM after SetFileApisToOEM). A path too
// long for the system's ANSI calls becomes the "\\?\" form of its full path ("\\?\UNC\" for a share),
// which reaches 32,767 characters: a file deep in a folder tree is listed and opened like any other.
std::wstring wide_path(const std::string& path);

// The path in UTF-16 from the file calls' code page, and nothing more: for calls that take a path in
// its own form, such as GetFullPathName.
std::wstring wide_name(const std::string& path);

// Text in the ANSI code page as UTF-16, for wide calls that take no path (or no file path) as such.
std::wstring wide_text(const std::string& text);

// A name that a wide call gave, in the file calls' code page.
std::string narrow_name(const wchar_t* name);

}  // namespace tarvel::platform::detail
