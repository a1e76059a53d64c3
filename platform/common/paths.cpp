/*
 * Splits and classifies Windows-style paths by string work alone, and gives the program's folder.
 * A folder set by set_program_folder is kept behind a mutex and wins over the folder of
 * program_file. path_root and path_parts split only at backslashes; program_folder also cuts at a
 * forward slash.
 */
#include "tarvel/platform/paths.h"

#include <mutex>

#include "tarvel/platform/text.h"

namespace tarvel::platform {

namespace {

std::mutex program_folder_mutex;
std::string program_folder_override;

}  // namespace

std::string path_root(const std::string& path) {
  // A UNC root keeps server and share: for "\\srv\share\a" the first find gives 5 and the second
  // 11, so the root is "\\srv\share"; with no backslash after the server or share the whole path
  // is the root.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    const std::size_t server_end = path.find('\\', 2);
    return path.substr(0, server_end == std::string::npos ? std::string::npos : path.find('\\', server_end + 1));
  }
  // A drive root is just the two characters "C:"; a path of any other form has no root.
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  return {};
}

std::vector<std::string> path_parts(const std::string& path, bool relative) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The loop runs once more at start == size so the last part is taken; empty parts from doubled
  // or trailing backslashes, and ".", are skipped.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    // ".." removes the part before it; one with nothing to remove is kept only for a relative
    // path, so "a\..\..\b" gives "..", "b" when relative and just "b" otherwise.
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (relative)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

bool is_device_name(const std::string& name) {
  // Only the name before the first dot counts, upper-cased and with trailing blanks dropped, so
  // "nul .txt" and "Com1.log" are both device names.
  std::string base = ascii_upper_case(name.substr(0, name.find('.')));
  base.erase(base.find_last_not_of(' ') + 1);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices)
    if (base == device) return true;
  if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  // The digits, and the superscript ones of the Windows ANSI code page (\xB9 is 1, \xB2 2, \xB3 3).
  const char digit = base[3];
  return (digit >= '1' && digit <= '9') || digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
}

std::string program_folder() {
  {
    std::lock_guard<std::mutex> lock(program_folder_mutex);
    // The override is read under the lock; program_file is called only when none is set.
    if (!program_folder_override.empty()) return program_folder_override;
  }
  const std::string path = program_file();
  // Keeps the trailing separator: "C:\App\run.exe" gives "C:\App\"; with no separator npos plus
  // one wraps to zero and the result is empty.
  return path.substr(0, path.find_last_of("\\/") + 1);
}

void set_program_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(program_folder_mutex);
  // Stored with a trailing backslash so a file name can be appended; an empty folder stays empty
  // and so brings back the program_file fallback.
  program_folder_override = with_trailing_backslash(folder);
}

}  // namespace tarvel::platform
