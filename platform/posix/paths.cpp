/*
 * Converts Windows-style paths to native ones and back, with drive Z: as the root and backslashes
 * as slashes, and finds the running program's file.
 */
#include "tarvel/platform/paths.h"

#include <unistd.h>

#include <cctype>

#include "tarvel/platform/text.h"

namespace tarvel::platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string native_path(const std::string& windows_path) {
  // A share ("\\server\share") has no counterpart here.
  if (windows_path.size() >= 2 && is_separator(windows_path[0]) && is_separator(windows_path[1])) return {};
  std::string rest = windows_path;
  if (windows_path.size() >= 2 && windows_path[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(windows_path[0]))) {
    // Only drive Z, in either case, maps here; any other letter gives an empty string.
    if (ascii_upper(windows_path[0]) != 'Z') return {};
    // "Z:" and "Z:name" both start at the root: there is no current folder per drive here.
    rest = windows_path.substr(2);
    // "Z:" becomes "/", "Z:x" becomes "/x", and "Z:\x" keeps its separator and also becomes "/x".
    if (rest.empty() || !is_separator(rest[0])) rest.insert(rest.begin(), '/');
  }
  for (char& c : rest)
    if (c == '\\') c = '/';
  return rest;
}

std::string windows_path(const std::string& native_path) {
  std::string path = native_path;
  for (char& c : path)
    if (c == '/') c = '\\';
  // A rooted path gets the drive: "/tmp/a" becomes "Z:\tmp\a".
  if (!path.empty() && path[0] == '\\') path.insert(0, "Z:");
  return path;
}

std::string program_file() {
  std::string target(256, '\0');
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) return {};
    // readlink neither terminates nor reports truncation, so a full buffer doubles and is read
    // again.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return windows_path(target);
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace tarvel::platform
