/*
 * Splits Windows paths by searching for the last "\" or ":" and, for extensions, for the last "."
 * that comes after them.
 */
#include "archiver/runtime/kf_file_names.h"

namespace tarvel::archiver {

namespace {

std::size_t last_delimiter(const std::string& path) { return path.find_last_of("\\:"); }

}  // namespace

bool is_share_path(const std::string& path) { return path.size() >= 2 && path[0] == '\\' && path[1] == '\\'; }

std::string ExtractFilePath(const std::string& path) {
  std::size_t at = last_delimiter(path);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& path) {
  std::size_t at = last_delimiter(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ExtractFileExt(const std::string& path) {
  std::size_t at = path.find_last_of(".\\:");
  // Example: "dir.v1\name" finds the backslash last, so its extension is empty.
  return at != std::string::npos && path[at] == '.' ? path.substr(at) : std::string();
}

std::string ExtractFileDrive(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (is_share_path(path)) {
    std::size_t server_end = path.find('\\', 2);
    // Three leading backslashes give no server name, and so no drive.
    if (server_end == std::string::npos || server_end == 2) return {};
    std::size_t share_end = path.find('\\', server_end + 1);
    // Without a backslash after the share, npos makes substr take the whole path, as "\\srv\share"
    // gives itself.
    return path.substr(0, share_end);
  }
  return {};
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  std::size_t at = path.find_last_of(".\\:");
  // Example: "a.b\c" with ".zip" gives "a.b\c.zip".
  if (at == std::string::npos || path[at] != '.') return path + extension;
  return path.substr(0, at) + extension;
}

}  // namespace tarvel::archiver
