#include "tarvel/platform/current_folder.h"

#include <windows.h>

#include "stand_in_drives.h"

namespace tarvel::platform {

std::string current_folder() {
  DWORD length = GetCurrentDirectoryA(0, nullptr);
  if (length == 0) return {};
  std::string folder(length, '\0');
  length = GetCurrentDirectoryA(length, folder.data());
  folder.resize(length);
  return folder;
}

std::uint32_t set_current_folder(const std::string& folder) {
  return SetCurrentDirectoryA(detail::resolve_stand_in(folder).c_str()) ? 0 : GetLastError();
}

std::string full_path_name(const std::string& path) {
  if (path.empty()) return current_folder();
  DWORD length = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::string full(length, '\0');
  length = GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
  full.resize(length);
  return full;
}

std::string process_command_line() { return GetCommandLineA(); }

}  // namespace tarvel::platform
