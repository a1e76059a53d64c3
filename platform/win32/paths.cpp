#include "tarvel/platform/paths.h"

#include <windows.h>

namespace tarvel::platform {

std::string native_path(const std::string& windows_path) { return windows_path; }

std::string windows_path(const std::string& native_path) { return native_path; }

std::string program_file() {
  // The name may be longer than MAX_PATH: grow the buffer until it is not cut.
  std::string name(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

}  // namespace tarvel::platform
