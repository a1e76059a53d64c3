#include "plugin/library/folder_listing.h"

#include "plugin/library/folder_scanner.h"
#include "tarvel/platform/files.h"

namespace tarvel::plugin {

std::vector<ListedFile> ListFiles(const std::string& folder, const std::string& mask, bool recursive) {
  std::vector<ListedFile> files;
  TSearchFolders scanner;
  scanner.ScanDir = folder;
  scanner.FileMask = mask;
  scanner.DoRecursive = recursive;
  scanner.ScanOptions = TScanOptions::soSpecifiedDir;
  // The entries as listed, with their whole sizes; no media entries are needed.
  scanner.UpdateList = false;
  scanner.OnFound = [&files](TSearchFolders&, const std::string& in, const platform::FileEntry& entry) {
    files.push_back({in + entry.name, entry.size, entry.attributes});
  };
  // The scan is synchronous, so it has finished when RunScan returns.
  scanner.RunScan();
  return files;
}

bool EmptyFolder(const std::string& folder) {
  bool all_deleted = true;
  for (const ListedFile& file : ListFiles(folder, "*.*", false))
    if (platform::delete_file(file.path)) all_deleted = false;
  return all_deleted;
}

}  // namespace tarvel::plugin
