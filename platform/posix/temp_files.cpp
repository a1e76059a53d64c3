/*
 * Gives the temporary folder as a Windows-style path ending in a backslash, from TMPDIR or else
 * /tmp, and creates a new empty file that must not exist yet, reporting failures as Windows-style
 * errors.
 */
#include "tarvel/platform/temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "backend/native_errors.h"
#include "backend/new_file.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform {

std::string temp_folder(std::error_code& error) {
  error.clear();
  const char* variable = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; "/tmp" becomes "Z:\tmp\".
  return with_trailing_backslash(windows_path(variable != nullptr && *variable != '\0' ? variable : "/tmp"));
}

std::error_code detail::create_new_file(const std::string& path) {
  const std::string native = native_path(resolve_stand_in(path));
  // Paths on other drives or shares have no native form.
  if (native.empty()) return make_error_code(SystemError::directory_name_invalid);
  // O_EXCL makes the open fail when the name exists, so an existing file is never opened or
  // truncated.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == EEXIST) return make_error_code(SystemError::file_exists);
  // Windows names a folder that is missing, or no folder, as an invalid one here.
  if (errno == ENOENT || errno == ENOTDIR) return make_error_code(SystemError::directory_name_invalid);
  return last_native_error();
}

}  // namespace tarvel::platform
