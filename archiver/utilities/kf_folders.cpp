/*
 * Changes the current folder for a scope, creates a folder path one level at a time, and names
 * temporary files with the prefix "VMS".
 */
#include "archiver/utilities/kf_folders.h"

#include "archiver/runtime/kf_file_names.h"
#include "archiver/runtime/kf_runtime.h"
#include "archiver/utilities/kf_file_search.h"
#include "archiver/utilities/kf_paths.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/temp_files.h"

namespace tarvel::archiver {

TKfFolderScope::TKfFolderScope(const std::string& folder) : active_(!folder.empty()) {
  if (!active_) return;
  remembered_ = platform::current_folder();
  // The throw leaves the constructor, so the destructor never runs to set the folder back.
  if (std::uint32_t error = platform::set_current_folder(folder)) throw EInOutError(static_cast<std::int32_t>(error));
}

TKfFolderScope::~TKfFolderScope() {
  if (active_) platform::set_current_folder(remembered_);
}

void KfMakeFolderPath(const std::string& path) {
  if (KfFolderExists(path)) return;
  // Starts at the first backslash after the root: for "C:\a\b" the 2nd gives "C:\a", and for
  // "\\srv\share\a" the 5th gives that whole path.
  int n = is_share_path(path) ? 5 : 2;
  for (;;) {
    std::string prefix = path.substr(0, KfNthBackslashPos(path, n));
    if (!KfFolderExists(prefix))
      if (std::uint32_t error = platform::create_folder(prefix)) throw EInOutError(static_cast<std::int32_t>(error));
    if (prefix.size() >= path.size()) break;
    ++n;
  }
}

std::string KfTempFileNameFor(const std::string& folder, bool create) {
  // A folder that does not exist falls back to the system's temporary folder.
  std::string base = KfFolderExists(folder) ? folder : platform::temp_folder();
  return platform::temp_file_name(base, "VMS", create ? 0 : 1);
}

std::string KfReserveTempFile(const std::string& folder) { return KfTempFileNameFor(folder, true); }

}  // namespace tarvel::archiver
