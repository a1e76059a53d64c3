#include "tarvel/platform/paths.h"

#include <windows.h>

#include <mutex>

#include "tarvel/platform/text.h"

namespace tarvel::platform {

namespace {

std::mutex program_folder_mutex;
std::string program_folder_override;

}  // namespace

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

std::string program_folder() {
  {
    std::lock_guard<std::mutex> lock(program_folder_mutex);
    if (!program_folder_override.empty()) return program_folder_override;
  }
  const std::string name = program_file();
  return name.substr(0, name.find_last_of("\\/") + 1);
}

void set_program_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(program_folder_mutex);
  program_folder_override = with_trailing_backslash(folder);
}

}  // namespace tarvel::platform
