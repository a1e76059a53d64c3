#pragma once
// The run time's file-name helpers, on Windows paths: the folder part ends with the last "\" or ":",
// the extension starts at the last "." of the name, the drive is "X:" or a share's "\\server\share".
#include <string>

namespace tarvel::archiver {

std::string ExtractFilePath(const std::string& path);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);
std::string ExtractFileDrive(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& extension);

// True when the path begins with the two backslashes of a share.
bool is_share_path(const std::string& path);

}  // namespace tarvel::archiver
