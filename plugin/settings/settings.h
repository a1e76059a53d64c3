#pragma once
// The plug-in's settings, its users list and its folders: one set of global values that the pages, the
// server and the dialogs read. Readers take whole copies under the settings lock, so a request never
// sees a set half replaced, nor the users list empty while it is being replaced (an empty list makes
// everybody administrator).
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "plugin/settings_values.h"

namespace tarvel::plugin {

// The values before any settings file is read, and those that a missing key falls back to.
TSettingsValues LoadTimeSettings();
TSettingsValues MissingKeySettings();

// A copy of the current set, taken under the lock.
TSettingsValues Settings();
void ReplaceSettings(const TSettingsValues& values);

using TUsersList = std::vector<std::string>;
std::shared_ptr<const TUsersList> Users();  // the lines of the users file
void ReplaceUsers(TUsersList lines);

// Folder values, each ending in "\".
std::string WinampDir();
std::string PluginDir();
std::string TempDir();
void SetFolders(const std::string& winamp_dir, const std::string& plugin_dir);

// True while the media database is being built; pages then answer with the building page.
extern std::atomic<bool> DatabaseBuilding;

// Reads Tarvel.ini in the key order of the file's table; missing keys get their defaults, and a value
// that is no whole number gives its key's default.
TSettingsValues ReadSettingsFile(const std::string& path);
void WriteSettingsFile(const std::string& path, const TSettingsValues& values);

// Users file, settings, server (re)start; see plugin_entry.cpp for where it runs.
void LoadSettingsAndStart();
// Writes the users file and the settings file from the configuration dialog's controls.
void SaveSettings();

std::string NormaliseColour(const std::string& colour);
bool DownloadsAvailable();
std::string EnsureTrailingBackslash(const std::string& text);

}  // namespace tarvel::plugin
