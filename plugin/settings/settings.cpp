#include "plugin/settings/settings.h"

#include <mutex>

#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/ini_file.h"

namespace tarvel::plugin {
namespace {

const char* const kSection = "Config";
const char* const kSettingsFile = "Tarvel.ini";
const char* const kUsersFile = "Tarvel_users.txt";

// The credentials of the daisy-chain log-in that hold until a settings file says otherwise; the chained
// server expects them when Tarvel.ini predates those keys.
const char* const kDefaultDaisyUsername = "username";
const char* const kDefaultDaisyPassword = "vintrale";

std::mutex settings_lock;
TSettingsValues current_settings = LoadTimeSettings();
std::shared_ptr<const TUsersList> current_users = std::make_shared<TUsersList>();
std::string winamp_dir, plugin_dir, temp_dir;

}  // namespace

std::atomic<bool> DatabaseBuilding{false};

TSettingsValues LoadTimeSettings() {
  TSettingsValues values;
  values.Username = kDefaultDaisyUsername;
  values.Password = kDefaultDaisyPassword;
  return values;
}

TSettingsValues MissingKeySettings() {
  TSettingsValues values;
  values.MediaPath = "c:\\My Music\\";
  values.ServerPort = 80;
  values.LatestCount = 20;
  values.EnableDownloads = false;
  values.Font = "Arial, Helvetica, sans-serif";
  values.MaxRandom = 10;
  values.BGColour = "#FFFFFF";
  values.TextColour = "#000000";
  values.LinkColour = "#0000FF";
  values.VLinkColour = "#0080FF";
  values.Username = kDefaultDaisyUsername;
  values.Password = kDefaultDaisyPassword;
  values.EnableDaisy = false;
  values.DaisyHost = "";
  values.DaisyPort = 80;
  return values;
}

TSettingsValues Settings() {
  std::lock_guard<std::mutex> hold(settings_lock);
  return current_settings;
}

void ReplaceSettings(const TSettingsValues& values) {
  std::lock_guard<std::mutex> hold(settings_lock);
  current_settings = values;
}

std::shared_ptr<const TUsersList> Users() {
  std::lock_guard<std::mutex> hold(settings_lock);
  return current_users;
}

void ReplaceUsers(TUsersList lines) {
  auto replacement = std::make_shared<const TUsersList>(std::move(lines));
  std::lock_guard<std::mutex> hold(settings_lock);
  current_users = std::move(replacement);
}

std::string WinampDir() {
  std::lock_guard<std::mutex> hold(settings_lock);
  return winamp_dir;
}

std::string PluginDir() {
  std::lock_guard<std::mutex> hold(settings_lock);
  return plugin_dir;
}

std::string TempDir() {
  std::lock_guard<std::mutex> hold(settings_lock);
  return temp_dir;
}

void SetFolders(const std::string& winamp, const std::string& plugin) {
  std::lock_guard<std::mutex> hold(settings_lock);
  winamp_dir = winamp;
  plugin_dir = plugin;
}

void SetTempDir(const std::string& temp) {
  std::lock_guard<std::mutex> hold(settings_lock);
  temp_dir = temp;
}

std::string SettingsFilePath() { return PluginDir() + kSettingsFile; }

std::string UsersFilePath() { return PluginDir() + kUsersFile; }

TSettingsValues ReadSettingsFile(const std::string& path) {
  const platform::IniFile ini(path);
  const TSettingsValues d = MissingKeySettings();
  TSettingsValues v;
  v.MediaPath = ini.read_string(kSection, "MediaPath", d.MediaPath);
  v.ServerPort = ini.read_integer(kSection, "ServerPort", d.ServerPort);
  v.LatestCount = ini.read_integer(kSection, "LatestCount", d.LatestCount);
  v.EnableDownloads = ini.read_integer(kSection, "EnableDownloads", d.EnableDownloads ? 1 : 0) != 0;
  v.Font = ini.read_string(kSection, "Font", d.Font);
  v.MaxRandom = ini.read_integer(kSection, "MaxRandom", d.MaxRandom);
  v.BGColour = ini.read_string(kSection, "BGColour", d.BGColour);
  v.TextColour = ini.read_string(kSection, "TextColour", d.TextColour);
  v.LinkColour = ini.read_string(kSection, "LinkColour", d.LinkColour);
  v.VLinkColour = ini.read_string(kSection, "VLinkColour", d.VLinkColour);
  v.Username = ini.read_string(kSection, "Username", d.Username);
  v.Password = ini.read_string(kSection, "Password", d.Password);
  v.EnableDaisy = ini.read_integer(kSection, "EnableDaisy", d.EnableDaisy ? 1 : 0) != 0;
  v.DaisyHost = ini.read_string(kSection, "DaisyHost", d.DaisyHost);
  v.DaisyPort = ini.read_integer(kSection, "DaisyPort", d.DaisyPort);
  return v;
}

void WriteSettingsFile(const std::string& path, const TSettingsValues& v) {
  platform::IniFile ini(path);
  ini.write_string(kSection, "MediaPath", v.MediaPath);
  ini.write_integer(kSection, "ServerPort", v.ServerPort);
  ini.write_integer(kSection, "LatestCount", v.LatestCount);
  ini.write_integer(kSection, "EnableDownloads", v.EnableDownloads ? 1 : 0);
  ini.write_string(kSection, "Font", v.Font);
  ini.write_integer(kSection, "MaxRandom", v.MaxRandom);
  ini.write_string(kSection, "BGColour", v.BGColour);
  ini.write_string(kSection, "TextColour", v.TextColour);
  ini.write_string(kSection, "LinkColour", v.LinkColour);
  ini.write_string(kSection, "VLinkColour", v.VLinkColour);
  ini.write_string(kSection, "Username", v.Username);
  ini.write_string(kSection, "Password", v.Password);
  ini.write_integer(kSection, "EnableDaisy", v.EnableDaisy ? 1 : 0);
  ini.write_string(kSection, "DaisyHost", v.DaisyHost);
  ini.write_integer(kSection, "DaisyPort", v.DaisyPort);
  if (std::error_code error = ini.save()) throw platform::file_failure(error, "cannot write", path);
}

bool DownloadsAvailable() {
  return Settings().EnableDownloads && platform::file_exists(PluginDir() + "Kofter.exe");
}

}  // namespace tarvel::plugin
