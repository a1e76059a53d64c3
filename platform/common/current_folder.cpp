/*
 * The running program's file name without its folder: everything after the last backslash, slash
 * or colon, else the whole path.
 */
#include "tarvel/platform/current_folder.h"

#include "tarvel/platform/paths.h"

namespace tarvel::platform {

std::string process_module_name() {
  const std::string path = program_file();
  const std::size_t separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace tarvel::platform
