#pragma once
// Temporary files in the manner of GetTempPath and GetTempFileName.
#include <string>

namespace tarvel::platform {

// The system's temporary folder, ending in "\".
std::string temp_folder();

// A name "<folder><prefix><hex number>.TMP" (the first three characters of the prefix). With number 0
// the system picks a number whose name is free and creates that file, empty; with another number the
// name is only formed. Empty when no name can be made.
std::string temp_file_name(const std::string& folder, const std::string& prefix, unsigned number);

}  // namespace tarvel::platform
