/*
 * Reads each key of update.qvk as text through read, which cuts it to 1023 characters, and turns
 * two of the keys into flags.
 */
#include "updater/update_config.h"

#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/ini_file.h"

namespace tarvel::updater {

namespace {

// As much of a value as the notifier's buffer takes.
constexpr std::size_t kValueLimit = 1023;

std::string read(const platform::IniFile& ini, const char* section, const char* key, const char* default_value) {
  return ini.read_string(section, key, default_value).substr(0, kValueLimit);
}

}  // namespace

UpdateConfig ReadUpdateConfig(const std::string& path) {
  const platform::IniFile ini(path);
  UpdateConfig config;
  config.CurrentVersion = read(ini, "program", "CurrentVersion", "");
  config.site = read(ini, "ftp", "site", "");
  config.dir = read(ini, "ftp", "dir", "");
  config.versionfile = read(ini, "ftp", "versionfile", "");
  config.url = read(ini, "http", "url", "");
  // Any checkmethod other than http, compared in any case, means FTP; a missing key means HTTP.
  config.UseHttp = platform::ansi_same_text(read(ini, "program", "checkmethod", "http"), "http");
  config.progurl = read(ini, "program", "progurl", "");
  config.progname = read(ini, "program", "progname", "");
  // A missing key means the user is asked; only 0 turns the question off.
  config.AskBeforeCheck = ini.read_integer("program", "AskBeforeCheck", 1) != 0;
  return config;
}

}  // namespace tarvel::updater
