#include "tarvel/platform/temp_files.h"

#include <cstdio>
#include <random>

#include "backend/new_file.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform {

namespace {

std::string name_for(const std::string& folder, const std::string& prefix, unsigned number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%X", number & 0xFFFFu);
  return with_trailing_backslash(folder) + prefix.substr(0, 3) + digits + ".TMP";
}

}  // namespace

// GetTempFileName's way, by the layer's own calls, so that a folder beyond the system's MAX_PATH
// takes a name as well: from a number chosen at random, the first free name of the 65,535.
std::string temp_file_name(const std::string& folder, const std::string& prefix, unsigned number,
                           std::error_code& error) {
  error.clear();
  if (number != 0) return name_for(folder, prefix, number);
  static thread_local std::mt19937 random{std::random_device{}()};
  const unsigned start = random() & 0xFFFFu;
  for (unsigned step = 0; step < 0x10000u; ++step) {
    const unsigned candidate = (start + step) & 0xFFFFu;
    if (candidate == 0) continue;
    const std::string name = name_for(folder, prefix, candidate);
    error = detail::create_new_file(name);
    if (!error) return name;
    if (error != make_error_code(SystemError::file_exists)) return {};
  }
  error = make_error_code(SystemError::file_exists);
  return {};
}

}  // namespace tarvel::platform
