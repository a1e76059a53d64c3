#pragma once
// Folder listings built on the scanner, each with a scanner of its own, so any thread may call them.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::plugin {

// An entry that ListFiles found, as the folder's listing described it.
struct ListedFile {
  std::string path;              // full
  std::uint64_t size = 0;        // bytes; 0 for a folder, and a link's own for a link (kAttrReparsePoint)
  std::uint32_t attributes = 0;  // the kAttr... bits of tarvel/platform/files.h
};

// The entries under a folder whose names match the mask (folders that match are listed like files),
// in the order found, depth first when recursive; each folder is listed once and nothing more is asked
// of the system. Empty when nothing is found or the folder cannot be listed; an invalid mask throws.
std::vector<ListedFile> ListFiles(const std::string& folder, const std::string& mask, bool recursive);

// Deletes, as files, the entries directly in the folder whose names contain a "."; true when every
// deletion succeeded (also when there was nothing to delete). A matching subfolder makes it false.
bool EmptyFolder(const std::string& folder);

}  // namespace tarvel::plugin
