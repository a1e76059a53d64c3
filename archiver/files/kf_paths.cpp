/*
 * Turns paths between their written forms and the parts an archive stores, all on "\" separators:
 * splitting into drive, folder and name, tidying dot parts, making archive names safe below a
 * folder, and naming spans. KfSplitPath is the common step: KfRemoveDrive builds on it, and it
 * runs KfToBackslashes and single_separators first, so the other functions can look for "\" alone.
 */
#include "archiver/files/kf_paths.h"

#include <algorithm>

#include "archiver/runtime/kf_errors.h"
#include "archiver/runtime/kf_file_names.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::archiver {

namespace {

// Runs of "\" become one, except the two that begin a share.
std::string single_separators(const std::string& path) {
  // The share's two leading "\" are copied as they are, and the merging starts after them.
  std::size_t start = is_share_path(path) ? 2 : 0;
  std::string result = path.substr(0, start);
  for (std::size_t i = start; i < path.size(); ++i) {
    // The size check keeps the first "\" after a share's prefix, so "\\\\srv\\\\x" becomes
    // "\\srv\x".
    if (path[i] == '\\' && result.size() > start && result.back() == '\\') continue;
    result += path[i];
  }
  return result;
}

}  // namespace

// Any colon counts as a drive, wherever it stands. For example, "a\b" gives 1 and "a" gives 0.
int KfClassifyPath(const std::string& path) {
  if (path.find(':') != std::string::npos) return 2;
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) return 2;
  if (path.find_first_of("\\/") != std::string::npos) return 1;
  return 0;
}

std::size_t KfNthBackslashPos(const std::string& text, int n) {
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\\' && ++seen == n) return i;
  return text.size();
}

void KfSplitPath(const std::string& path, std::string& drive, std::string& folder, std::string& name) {
  std::string text = path;
  KfToBackslashes(text);
  text = single_separators(text);
  name = ExtractFileName(text);
  folder = ExtractFilePath(text);
  // The share's server and share name form the drive: the folder "\\srv\share\dir\" has its 4th
  // "\" at 11, so the drive is "\\srv\share" and the folder is "dir\". The min empties the folder
  // when there is no 4th "\".
  if (is_share_path(folder)) {
    std::size_t n = KfNthBackslashPos(folder, 4);
    drive = folder.substr(0, n);
    folder.erase(0, std::min(folder.size(), n + 1));
  } else if (std::size_t colon = folder.find(':'); colon != std::string::npos) {
    drive = folder.substr(0, colon + 1);
    folder.erase(0, colon + 1);
    if (!folder.empty() && folder[0] == '\\') folder.erase(0, 1);
  }
}

std::vector<std::string> KfSplitFolders(const std::string& folder) {
  std::vector<std::string> parts;
  if (folder.empty()) return parts;
  const std::string text = platform::without_trailing_backslash(folder);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\\', start);
    // No runs are merged here, so "a\\b" gives an empty part between "a" and "b".
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

void KfRemoveDrive(std::string& path) {
  std::string drive, folder, name;
  KfSplitPath(path, drive, folder, name);
  // The path also comes back with backslashes and single separators, through KfSplitPath.
  path = folder + name;
}

void KfStripDotDots(std::string& path) {
  while (path.compare(0, 3, "..\\") == 0) path.erase(0, 3);
}

void KfToForwardSlashes(std::string& path) {
  for (char& c : path)
    if (c == '\\') c = '/';
}

void KfToBackslashes(std::string& path) {
  for (char& c : path)
    if (c == '/') c = '\\';
}

std::string KfTidyPath(const std::string& path) {
  std::string text = path;
  KfToBackslashes(text);
  const std::string head = platform::path_root(text);
  text.erase(0, head.size());
  bool rooted = !text.empty() && text[0] == '\\';
  bool anchored = rooted || !head.empty();
  // The second argument is true only for a path with neither a root nor a leading "\".
  const std::vector<std::string> parts = platform::path_parts(text, !anchored);
  std::string last = text.substr(text.rfind('\\') == std::string::npos ? 0 : text.rfind('\\') + 1);
  // A last part that is empty, "." or ".." names a folder, so the result keeps a final "\":
  // "a\b\.." ends in "\".
  bool folder = !text.empty() && (last.empty() || last == "." || last == "..");
  std::string result = head + (rooted ? "\\" : "");
  for (std::size_t i = 0; i < parts.size(); ++i) result += (i == 0 ? "" : "\\") + parts[i];
  if (folder && !parts.empty()) result += "\\";
  return result;
}

std::string KfSafeRelativePath(const std::string& name) {
  std::string text = name;
  KfToBackslashes(text);
  // A drive is taken off only for a share, or when the second character is a colon.
  if (is_share_path(text) || (text.size() >= 2 && text[1] == ':')) text.erase(0, ExtractFileDrive(text).size());
  std::string result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    for (char& c : part)
      if (static_cast<unsigned char>(c) < ' ' || c == ':') c = '_';
    // Dropping the empty, "." and ".." parts keeps the result below the folder: "\..\a:b\" gives
    // "a_b\".
    if (!part.empty() && part != "." && part != "..") result += (result.empty() ? "" : "\\") + part;
    start = end + 1;
  }
  if (!result.empty() && !text.empty() && text.back() == '\\') result += '\\';
  return result;
}

void KfSpanFileName(std::string& name, std::uint16_t span_number) {
  // Only the last two digits count: span 123 on ".zip" gives ".z23".
  int n = span_number % 100;
  std::string old_extension = ExtractFileExt(name).substr(0, 4);
  std::string digits = KfFormat("%.2d", {static_cast<std::int64_t>(n)});
  // An old extension shorter than 2 characters, that is none or a bare ".", gives the number
  // alone.
  std::string extension = old_extension.size() < 2 ? "." + digits : "." + old_extension.substr(1, 1) + digits;
  name = ChangeFileExt(name, extension);
}

}  // namespace tarvel::archiver
