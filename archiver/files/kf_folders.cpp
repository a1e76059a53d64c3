#include "archiver/files/kf_folders.h"

#include "archiver/files/kf_file_search.h"
#include "archiver/files/kf_paths.h"
#include "archiver/runtime/kf_file_names.h"
#include "archiver/runtime/kf_runtime.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/temp_files.h"

namespace tarvel::archiver {

TKfFolderScope::TKfFolderScope(const std::string& folder) : active_(!folder.empty()) {
  if (!active_) return;
  std::error_code unknown;  // a current folder that cannot be told cannot be made current again either
  remembered_ = platform::current_folder(unknown);
  if (std::error_code error = platform::set_current_folder(folder)) throw EInOutError(error.value());
}

TKfFolderScope::~TKfFolderScope() {
  // A destructor cannot report; the folder stays the one set, as when the old one has gone.
  if (active_) (void)platform::set_current_folder(remembered_);

}

void KfMakeFolderPath(const std::string& path) {
  if (KfFolderExists(path)) return;
  int n = is_share_path(path) ? 5 : 2;
  for (;;) {
    std::string prefix = path.substr(0, KfNthBackslashPos(path, n));
    if (!KfFolderExists(prefix))
      if (std::error_code error = platform::create_directory(prefix)) throw EInOutError(error.value());
    if (prefix.size() >= path.size()) break;
    ++n;
  }
}

std::string KfTempFileNameFor(const std::string& folder, bool create, std::error_code& error) {
  error.clear();
  std::string base = KfFolderExists(folder) ? folder : platform::temp_folder(error);
  return error ? std::string() : platform::temp_file_name(base, "VMS", create ? 0 : 1, error);
}

std::string KfReserveTempFile(const std::string& folder, std::error_code& error) {
  return KfTempFileNameFor(folder, true, error);
}

}  // namespace tarvel::archiver
