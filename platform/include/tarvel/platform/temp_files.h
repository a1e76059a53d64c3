#pragma once
// Temporary files in the manner of GetTempPath and GetTempFileName. Failures are codes of errors.h.
#include <string>
#include <system_error>

namespace tarvel::platform {

// The system's temporary folder, ending in "\"; empty and the code when the system does not say.
[[nodiscard]] std::string temp_folder(std::error_code& error);

// A name "<folder><prefix><hex number>.TMP" (the first three characters of the prefix). With number 0
// the system picks a number whose name is free and creates that file, empty; with another number the
// name is only formed. Empty and the code when no name can be made: the folder cannot take a new file
// (directory_name_invalid for a missing folder), or every number is taken (file_exists). The letter
// case of the name is the system's.
[[nodiscard]] std::string temp_file_name(const std::string& folder, const std::string& prefix, unsigned number,
                                         std::error_code& error);

}  // namespace tarvel::platform
