#include "tarvel/platform/temp_files.h"

#include <windows.h>

#include "stand_in_drives.h"

namespace tarvel::platform {

std::string temp_folder() {
  DWORD length = GetTempPathA(0, nullptr);
  if (length == 0) return {};
  std::string folder(length, '\0');
  length = GetTempPathA(length, folder.data());
  folder.resize(length);
  return folder;
}

std::string temp_file_name(const std::string& folder, const std::string& prefix, unsigned number) {
  char name[MAX_PATH + 1] = {};
  if (GetTempFileNameA(detail::resolve_stand_in(folder).c_str(), prefix.c_str(), number, name) == 0) return {};
  return name;
}

}  // namespace tarvel::platform
