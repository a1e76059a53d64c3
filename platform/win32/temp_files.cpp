#include "tarvel/platform/temp_files.h"

#include <windows.h>

#include "native_errors.h"
#include "stand_in_drives.h"
#include "system_texts.h"

namespace tarvel::platform {

std::string temp_folder(std::error_code& error) {
  return detail::system_text([](DWORD size, char* buffer) { return GetTempPathA(size, buffer); }, error);
}

std::string temp_file_name(const std::string& folder, const std::string& prefix, unsigned number,
                           std::error_code& error) {
  error.clear();
  char name[MAX_PATH + 1] = {};
  if (GetTempFileNameA(detail::resolve_stand_in(folder).c_str(), prefix.c_str(), number, name) == 0) {
    error = detail::last_native_error();
    return {};
  }
  return name;
}

}  // namespace tarvel::platform
