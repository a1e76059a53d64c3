#pragma once
// The plug-in's settings, its users list and its folders: one set of global values that the pages, the
// server and the dialogs read. Readers take whole copies under the settings lock, so a request never
// sees a set half replaced, nor the users list empty while it is being replaced (an empty list makes
// everybody administrator).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "plugin/settings/settings_values.h"

namespace tarvel::plugin {

// The values before any settings file is read.
TSettingsValues LoadTimeSettings();

// A copy of the current set, taken under the lock.
TSettingsValues Settings();
void ReplaceSettings(const TSettingsValues& values);

using TUsersList = std::vector<std::string>;
std::shared_ptr<const TUsersList> Users();  // the lines of the users file
void ReplaceUsers(TUsersList lines);

// The longest user name or password taken as one; a longer one is refused as a log-in, and its name
// is kept, shown and logged cut to this length with "..." after it.
constexpr std::size_t kCredentialLimit = 1024;

// Folder values, each ending in "\".
std::string WinampDir();
std::string PluginDir();
std::string TempDir();
void SetFolders(const std::string& winamp_dir, const std::string& plugin_dir);
void SetTempDir(const std::string& temp_dir);

// PluginDir's Tarvel.ini and Tarvel_users.txt.
std::string SettingsFilePath();
std::string UsersFilePath();

// Reads Tarvel.ini in the key order of the file's table; missing keys get their defaults, and a value
// that is no whole number gives its key's default.
TSettingsValues ReadSettingsFile(const std::string& path);
void WriteSettingsFile(const std::string& path, const TSettingsValues& values);

// EnableDownloads is on (in the current settings, or in those given) and PluginDir holds Kofter.exe,
// at the time of the call.
bool DownloadsAvailable();
bool DownloadsAvailable(const TSettingsValues& settings);

}  // namespace tarvel::plugin
