#include "tarvel/platform/temp_files.h"

#include <windows.h>

#include "backend/native_errors.h"
#include "backend/new_file.h"
#include "stand_in_drives.h"
#include "system_texts.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/text.h"
#include "wide_paths.h"

namespace tarvel::platform {

namespace {

// GetTempPath's own order, for a folder beyond its MAX_PATH characters, which it refuses (or cuts):
// the variables TMP, TEMP and USERPROFILE, the first that is set, else the Windows folder.
std::string long_temp_folder(std::error_code& error) {
  for (const wchar_t* variable : {L"TMP", L"TEMP", L"USERPROFILE"}) {
    std::wstring value = detail::system_text_of<wchar_t>(
        [variable](DWORD size, wchar_t* buffer) { return GetEnvironmentVariableW(variable, buffer, size); }, error);
    if (!error && !value.empty()) return with_trailing_backslash(detail::narrow_name(detail::full_path(value).c_str()));
  }
  return with_trailing_backslash(detail::system_text(
      [](DWORD size, wchar_t* buffer) { return GetWindowsDirectoryW(buffer, size); }, error));
}

}  // namespace

std::string temp_folder(std::error_code& error) {
  std::string folder = detail::system_text([](DWORD size, wchar_t* buffer) { return GetTempPathW(size, buffer); }, error);
  return error ? long_temp_folder(error) : folder;
}

std::error_code detail::create_new_file(const std::string& path) {
  HANDLE file = CreateFileW(wide_path(resolve_stand_in(path)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return {};
  }
  switch (GetLastError()) {
    // A name held by a file that is being deleted is taken all the same.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_SHARING_VIOLATION:
      return make_error_code(SystemError::file_exists);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return make_error_code(SystemError::directory_name_invalid);
    default:
      return last_native_error();
  }
}

}  // namespace tarvel::platform
