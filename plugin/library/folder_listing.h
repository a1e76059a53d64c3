#pragma once
// Folder listings built on the scanner, each with a scanner of its own, so any thread may call them.
#include <string>
#include <vector>

namespace tarvel::plugin {

// The full paths of the entries under a folder whose names match the mask (folders that match are
// listed like files), in the order found, depth first when recursive. Empty when nothing is found or
// the folder cannot be listed; an invalid mask throws.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask, bool recursive);

// Deletes, as files, the entries directly in the folder whose names contain a "."; true when every
// deletion succeeded (also when there was nothing to delete). A matching subfolder makes it false.
bool EmptyFolder(const std::string& folder);

}  // namespace tarvel::plugin
