#include "tarvel/platform/current_folder.h"

#include <windows.h>

#include "native_errors.h"
#include "stand_in_drives.h"

namespace tarvel::platform {

std::string current_folder(std::error_code& error) {
  error.clear();
  DWORD length = GetCurrentDirectoryA(0, nullptr);
  std::string folder(length, '\0');
  if (length != 0) length = GetCurrentDirectoryA(length, folder.data());
  if (length == 0) {
    error = detail::last_native_error();
    return {};
  }
  folder.resize(length);
  return folder;
}

std::error_code set_current_folder(const std::string& folder) {
  return detail::done_or_last_error(SetCurrentDirectoryA(detail::resolve_stand_in(folder).c_str()));
}

std::string full_path_name(const std::string& path) {
  if (path.empty()) {
    std::error_code unknown;
    return current_folder(unknown);
  }
  DWORD length = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::string full(length, '\0');
  length = GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
  full.resize(length);
  return full;
}

std::string process_command_line() { return GetCommandLineA(); }

}  // namespace tarvel::platform
