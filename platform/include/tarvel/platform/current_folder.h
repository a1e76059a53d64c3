#pragma once
// The process's current folder, and full paths made from it.
#include <cstdint>
#include <string>

namespace tarvel::platform {

// The current folder as a Windows path, without a final "\" unless it is a drive's root.
std::string current_folder();

// 0, or the system's error code.
std::uint32_t set_current_folder(const std::string& folder);

// The full path of a name: a relative name is taken from the current folder, "." and ".." parts are
// resolved (GetFullPathName). Paths with a drive or a share are only tidied.
std::string full_path_name(const std::string& path);

}  // namespace tarvel::platform
