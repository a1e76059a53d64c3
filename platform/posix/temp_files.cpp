#include "tarvel/platform/temp_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "native_errors.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform {

namespace {

std::string name_for(const std::string& folder, const std::string& prefix, unsigned number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%X", number & 0xFFFFu);
  return with_trailing_backslash(folder) + prefix.substr(0, 3) + digits + ".TMP";
}

}  // namespace

std::string temp_folder(std::error_code& error) {
  error.clear();
  const char* variable = std::getenv("TMPDIR");
  return with_trailing_backslash(windows_path(variable != nullptr && *variable != '\0' ? variable : "/tmp"));
}

std::string temp_file_name(const std::string& folder, const std::string& prefix, unsigned number,
                           std::error_code& error) {
  error.clear();
  if (number != 0) return name_for(folder, prefix, number);
  static thread_local std::mt19937 random{std::random_device{}()};
  unsigned start = random() & 0xFFFFu;
  for (unsigned step = 0; step < 0x10000u; ++step) {
    unsigned candidate = (start + step) & 0xFFFFu;
    if (candidate == 0) continue;
    std::string name = name_for(folder, prefix, candidate);
    std::string native = native_path(detail::resolve_stand_in(name));
    if (native.empty()) {
      error = make_error_code(SystemError::directory_name_invalid);
      return {};
    }
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) {
      // Windows names a folder that is missing, or no folder, as an invalid one here.
      error = errno == ENOENT || errno == ENOTDIR ? make_error_code(SystemError::directory_name_invalid)
                                                  : detail::last_native_error();
      return {};
    }
  }
  error = make_error_code(SystemError::file_exists);
  return {};
}

}  // namespace tarvel::platform
