#pragma once
// Paths for the system's wide file calls, which alone take every name as it is and reach beyond
// MAX_PATH characters.
#include <string>

namespace tarvel::platform::detail {

// The path in UTF-16 from the file calls' code page (ANSI, or OEM after SetFileApisToOEM), as the "\\?\"
// form of its full path ("\\?\UNC\" for a share). In that form the system reads no name as a device and
// trims nothing off a name: a file called NUL, aux.txt or "nul .txt" in an album folder is that file and
// not the device, and a path reaches 32,767 characters, so a file deep in a folder tree is listed and
// opened like any other.
std::wstring wide_path(const std::string& path);

// The full path of a UTF-16 path, its last name kept exactly as it is given: the system's own expansion
// (GetFullPathName) takes a last name such as "nul.mp3" for the device "\\.\nul" and drops the dots and
// blanks at its end. Only the folders before it are expanded by the system ("." and "..", "/", the
// current folder). A path that cannot be expanded stays as it is.
std::wstring full_path(const std::wstring& path);

// For SetCurrentDirectory, which keeps the form that it is given: the path as it is while the system's
// plain form reaches it, the "\\?\" form only beyond MAX_PATH.
std::wstring wide_folder(const std::string& path);

// The path in UTF-16 from the file calls' code page, and nothing more: for calls that take a path in
// its own form.
std::wstring wide_name(const std::string& path);

// Text in the ANSI code page as UTF-16, for wide calls that take no path (or no file path) as such.
std::wstring wide_text(const std::string& text);

// A name that a wide call gave, in the file calls' code page.
std::string narrow_name(const wchar_t* name);

}  // namespace tarvel::platform::detail
