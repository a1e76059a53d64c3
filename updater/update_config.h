#pragma once
// The configuration file update.qvk, read the way the notifier reads it.
#include <string>

namespace tarvel::updater {

struct UpdateConfig {
  std::string CurrentVersion;   // [program]
  std::string site;             // [ftp]
  std::string dir;              // [ftp]
  std::string versionfile;      // [ftp]
  std::string url;              // [http]
  bool UseHttp = true;          // [program] checkmethod, "http" in any case
  std::string progurl;          // [program]
  std::string progname;         // [program]
  bool AskBeforeCheck = true;   // [program], an integer, non-zero
};

// Keys in the order the notifier reads them; values are cut after 1023 characters; a key present with
// an empty value gives the empty text. A missing file reads as one without keys.
UpdateConfig ReadUpdateConfig(const std::string& path);

}  // namespace tarvel::updater
