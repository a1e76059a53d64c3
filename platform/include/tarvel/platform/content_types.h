#pragma once
// The content types that the system registers for file-name extensions. Win32: each key ".ext" of
// HKEY_CLASSES_ROOT with a text value "Content Type". POSIX registers none that the programs take.
#include <string>
#include <utility>
#include <vector>

namespace tarvel::platform {

// Each extension with its leading "." in lower case, and its content type.
std::vector<std::pair<std::string, std::string>> registered_content_types();

}  // namespace tarvel::platform
