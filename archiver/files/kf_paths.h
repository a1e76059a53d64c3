#pragma once
// The path rules behind the names stored in an archive, on Windows paths: a drive letter with a colon
// or a share in front, "\" between folders.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::archiver {

// Kinds: 0 a bare name, 1 a relative path, 2 an absolute path (a drive, or a share).
int KfClassifyPath(const std::string& path);
// The number of characters before the n-th "\" (from 1); the length when there are fewer.
std::size_t KfNthBackslashPos(const std::string& text, int n);
void KfSplitPath(const std::string& path, std::string& drive, std::string& folder, std::string& name);
std::vector<std::string> KfSplitFolders(const std::string& folder);
void KfRemoveDrive(std::string& path);
void KfStripDotDots(std::string& path);
void KfToForwardSlashes(std::string& path);
void KfToBackslashes(std::string& path);
// The path with "." parts dropped, "name\.." pairs resolved and runs of "\" made one; a share's leading
// "\\" and the leading ".." parts of a relative path stay.
std::string KfTidyPath(const std::string& path);
// A name read from an archive made safe to use below a folder: "/" made "\", no drive or share, no
// empty, "." or ".." part, and ":" and control characters replaced by "_". A final "\" stays.
std::string KfSafeRelativePath(const std::string& name);
// The name of a span: its extension becomes the first letter of the old one and the number in two
// digits (".zip" and 1 give ".z01"), or the number alone for a name without one.
void KfSpanFileName(std::string& name, std::uint16_t span_number);

}  // namespace tarvel::archiver
