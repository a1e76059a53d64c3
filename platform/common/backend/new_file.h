#pragma once
// An empty file under a name that must be free, as the temporary names of temp_files.h are reserved.
#include <string>
#include <system_error>

namespace tarvel::platform::detail {

// Creates the file, empty, only when nothing has its name (CREATE_NEW, O_EXCL). file_exists when the
// name is taken, directory_name_invalid when the folder is missing or is no folder (as GetTempFileName
// names it), else the system's code. Paths of any length.
std::error_code create_new_file(const std::string& path);

}  // namespace tarvel::platform::detail
