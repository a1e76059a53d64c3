#include "tarvel/platform/current_folder.h"

#include <windows.h>

#include "backend/native_errors.h"
#include "stand_in_drives.h"
#include "system_texts.h"
#include "wide_paths.h"

namespace tarvel::platform {

std::string current_folder(std::error_code& error) {
  return detail::system_text([](DWORD size, wchar_t* buffer) { return GetCurrentDirectoryW(size, buffer); }, error);
}

std::error_code set_current_folder(const std::string& folder) {
  return detail::done_or_last_error(SetCurrentDirectoryW(detail::wide_folder(detail::resolve_stand_in(folder)).c_str()));
}

std::string full_path_name(const std::string& path) {
  if (path.empty()) {
    std::error_code unknown;
    return current_folder(unknown);
  }
  // The last name stays as it is: a file named like a device is that file.
  return detail::narrow_name(detail::full_path(detail::wide_name(path)).c_str());
}

std::string process_command_line() { return GetCommandLineA(); }

}  // namespace tarvel::platform
