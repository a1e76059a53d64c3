#include "plugin/library/folder_listing.h"

#include "plugin/library/folder_scanner.h"
#include "tarvel/platform/files.h"

namespace tarvel::plugin {

std::vector<std::string> ListFiles(const std::string& folder, const std::string& mask, bool recursive) {
  TSearchFolders scanner;
  scanner.ScanDir = folder;
  scanner.FileMask = mask;
  scanner.DoRecursive = recursive;
  scanner.ScanOptions = TScanOptions::soSpecifiedDir;
  // The scan is synchronous, so it has finished when RunScan returns.
  scanner.RunScan();
  std::vector<std::string> paths;
  paths.reserve(scanner.FoundFiles().size());
  for (const TFilePackPtr& entry : scanner.FoundFiles()) paths.push_back(entry->Path + entry->Name);
  return paths;
}

bool EmptyFolder(const std::string& folder) {
  bool all_deleted = true;
  for (const std::string& path : ListFiles(folder, "*.*", false))
    if (platform::delete_file(path)) all_deleted = false;
  return all_deleted;
}

}  // namespace tarvel::plugin
