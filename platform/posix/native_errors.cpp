/*
 * Maps errno values to the layer's error codes through their Windows error numbers. A missing
 * entry on a path becomes path-not-found when its folder is missing or is not a folder.
 */
#include "backend/native_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "tarvel/platform/errors.h"

namespace tarvel::platform::detail {

std::error_code from_native_error(int native) { return system_error_code(windows_error_of_errno(native)); }

std::error_code last_native_error() { return from_native_error(errno); }

std::error_code last_path_error(const std::string& native_path) {
  // Saved first, since the string copy and stat below may change errno.
  const int error = errno;
  if (error == ENOENT) {
    std::string path = native_path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.find_last_of('/');
    // For "a/b/" the folder checked is "a/"; for a bare "b" it is ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return make_error_code(SystemError::path_not_found);
  }
  return from_native_error(error);
}

std::string unknown_error_text(int windows_number) { return "System error " + std::to_string(windows_number) + "."; }

}  // namespace tarvel::platform::detail
