#pragma once
// The current folder for a scope, the folders of a path, and temporary files in a folder.
#include <string>
#include <system_error>

namespace tarvel::archiver {

// Makes a folder current for a scope when it is set (EInOutError when that fails), and the remembered
// one current again however the scope ends.
class TKfFolderScope {
 public:
  explicit TKfFolderScope(const std::string& folder);
  ~TKfFolderScope();
  TKfFolderScope(const TKfFolderScope&) = delete;
  TKfFolderScope& operator=(const TKfFolderScope&) = delete;

 private:
  bool active_;
  std::string remembered_;
};

// Creates every missing folder of the path (EInOutError when one cannot be made).
void KfMakeFolderPath(const std::string& path);

// Temporary files, named with the prefix "VMS" in the folder (the system's temporary folder when the
// folder does not exist). With create the file is made, empty, under a new name. Empty and the system's
// reason when no name can be made.
std::string KfTempFileNameFor(const std::string& folder, bool create, std::error_code& error);
std::string KfReserveTempFile(const std::string& folder, std::error_code& error);

}  // namespace tarvel::archiver
