#include "tarvel/platform/current_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "backend/native_errors.h"
#include "command_line_hand_over.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/paths.h"

namespace tarvel::platform {

std::string current_folder(std::error_code& error) {
  error.clear();
  // The buffer starts at 256 bytes and doubles each time getcwd reports ERANGE; any other failure
  // ends with its code.
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      error = detail::last_native_error();
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  std::string folder = windows_path(buffer);
  // The root comes back from windows_path as a bare "Z:", and is given its backslash as a folder.
  return folder == "Z:" ? std::string("Z:\\") : folder;
}

std::error_code set_current_folder(const std::string& folder) {
  std::string native = native_path(detail::resolve_stand_in(folder));
  if (native.empty()) return make_error_code(SystemError::path_not_found);
  return ::chdir(native.c_str()) == 0 ? std::error_code() : detail::last_path_error(native);
}

std::string full_path_name(const std::string& path) {
  std::string text = path;
  for (char& c : text)
    if (c == '/') c = '\\';
  // The part that stays as it is: a share's "\\server\share", or a drive's "X:".
  std::string head = path_root(text);
  std::string rest = text.substr(head.size());
  if (head.empty()) {
    // Without a current folder the path is taken from the root.
    std::error_code unknown;
    std::string current = current_folder(unknown);
    if (unknown) current = "Z:\\";
    head = current.substr(0, 2);
    // A path starting with "\" keeps only the drive; any other path follows the current folder:
    // current "Z:\home" and "a\b" give head "Z:" and rest "\home\a\b".
    rest = text.size() >= 1 && text[0] == '\\' ? text : current.substr(2) + "\\" + text;
  }
  const std::vector<std::string> parts = path_parts(rest, false);
  // A name that ends in "\" or in a "." part names a folder, and keeps its final "\".
  std::string last = rest.substr(rest.rfind('\\') == std::string::npos ? 0 : rest.rfind('\\') + 1);
  // For example "Z:\a\b\" and "Z:\a\b\." both give "Z:\a\b\".
  bool folder = !rest.empty() && (last.empty() || last == ".");
  std::string result = head;
  for (const std::string& part : parts) result += "\\" + part;
  if (parts.empty() || folder) result += "\\";
  return result;
}

namespace {

// The words the process was started with.
std::vector<std::string> process_words() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string words((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Each word ends in a NUL; dropping the last avoids an empty final word. An empty file still
  // gives one empty word.
  if (!words.empty() && words.back() == '\0') words.pop_back();
  std::vector<std::string> list;
  std::size_t start = 0;
  while (start <= words.size()) {
    std::size_t end = words.find('\0', start);
    if (end == std::string::npos) end = words.size();
    list.push_back(words.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

// The line that shell_open_program handed over, when this process is the one it started with it.
bool handed_over_line(const std::vector<std::string>& words, std::string& line) {
  const char* text = std::getenv(detail::kCommandLineVariable);
  if (text == nullptr || words.size() != 2) return false;
  const std::string handed(text);
  const std::size_t closing = handed.find('"', 1);
  if (handed.empty() || handed[0] != '"' || closing == std::string::npos) return false;
  const std::string program = handed.substr(1, closing - 1);
  // The text must be the quoted program, one blank and the second word exactly, and the program's
  // native path must be the first word.
  if (handed.compare(closing + 1, std::string::npos, " " + words[1]) != 0) return false;
  if (native_path(detail::resolve_stand_in(program)) != words[0]) return false;
  line = handed;
  return true;
}

}  // namespace

std::string process_command_line() {
  const std::vector<std::string> words = process_words();
  std::string line;
  if (handed_over_line(words, line)) return line;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    bool quote = word.empty();
    for (char c : word)
      if (static_cast<unsigned char>(c) <= ' ') quote = true;
    if (i > 0) line += ' ';
    line += quote ? "\"" + word + "\"" : word;
  }
  return line;
}

}  // namespace tarvel::platform
