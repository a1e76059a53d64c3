#pragma once
// MimeTable: the content types of served files by file-name extension, filled when the main form is
// made from a built-in list with the types that the system registers over it.
#include <map>
#include <string>

namespace tarvel::plugin {

class TMimeTable {
 public:
  // The built-in list, then the system's registered types, which replace its entries.
  static TMimeTable FromPlatformDefaults();

  // The extension with its leading ".", in any letter case.
  void Add(const std::string& extension, const std::string& content_type);
  // The type of the part of the name from its last "." on, in lower case; "application/octet-stream"
  // for an extension the table does not hold and for a name without ".".
  std::string MimeTypeOf(const std::string& file_name) const;

 private:
  std::map<std::string, std::string> types_;
};

}  // namespace tarvel::plugin
