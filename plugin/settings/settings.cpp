/*
 * Keeps the settings, the users list and the folders as file-scope globals behind one mutex.
 * Readers get copies, or for the users list a pointer to a list that is never changed, so a
 * replacement swaps the pointer while earlier readers keep their snapshot. One table of keys
 * drives both the reading and the writing of Tarvel.ini, so a key added there is read, defaulted
 * and written alike. File paths are built from PluginDir at each call.
 */
#include "plugin/settings/settings.h"

#include <mutex>
#include <type_traits>
#include <variant>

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

// One setting's member of the set and the value that a missing key gives it; its type is the key's kind
// in the file: text, a whole number, or a flag written as 0 or 1.
template <typename Value>
struct SettingField {
  // A pointer to the member, so the same visit code reads or writes any field through
  // values.*member.
  Value TSettingsValues::*member;
  Value missing;
};

struct SettingKey {
  const char* key;
  // The alternative held decides, at compile time in the visits, whether the key is read and
  // written as text, as an integer or as a 0/1 flag.
  std::variant<SettingField<std::string>, SettingField<std::int32_t>, SettingField<bool>> field;
};

// Every key of Tarvel.ini once, in the order the file is written and read.
const SettingKey kSettingKeys[] = {
    {"MediaPath", SettingField<std::string>{&TSettingsValues::MediaPath, "c:\\My Music\\"}},
    {"ServerPort", SettingField<std::int32_t>{&TSettingsValues::ServerPort, 80}},
    {"LatestCount", SettingField<std::int32_t>{&TSettingsValues::LatestCount, 20}},
    {"EnableDownloads", SettingField<bool>{&TSettingsValues::EnableDownloads, false}},
    {"Font", SettingField<std::string>{&TSettingsValues::Font, "Arial, Helvetica, sans-serif"}},
    {"MaxRandom", SettingField<std::int32_t>{&TSettingsValues::MaxRandom, 10}},
    {"BGColour", SettingField<std::string>{&TSettingsValues::BGColour, "#FFFFFF"}},
    {"TextColour", SettingField<std::string>{&TSettingsValues::TextColour, "#000000"}},
    {"LinkColour", SettingField<std::string>{&TSettingsValues::LinkColour, "#0000FF"}},
    {"VLinkColour", SettingField<std::string>{&TSettingsValues::VLinkColour, "#0080FF"}},
    {"Username", SettingField<std::string>{&TSettingsValues::Username, kDefaultDaisyUsername}},
    {"Password", SettingField<std::string>{&TSettingsValues::Password, kDefaultDaisyPassword}},
    {"EnableDaisy", SettingField<bool>{&TSettingsValues::EnableDaisy, false}},
    {"DaisyHost", SettingField<std::string>{&TSettingsValues::DaisyHost, ""}},
    {"DaisyPort", SettingField<std::int32_t>{&TSettingsValues::DaisyPort, 80}},
};

std::mutex settings_lock;
// Set once at static initialisation: only the daisy-chain credentials have values, and the other
// fields stay zero or empty until ReplaceSettings runs.
TSettingsValues current_settings = LoadTimeSettings();
// Starts empty, so until ReplaceUsers runs every level check gives administrator.
std::shared_ptr<const TUsersList> current_users = std::make_shared<TUsersList>();
std::string winamp_dir, plugin_dir, temp_dir;

}  // namespace

TSettingsValues LoadTimeSettings() {
  TSettingsValues values;
  values.Username = kDefaultDaisyUsername;
  values.Password = kDefaultDaisyPassword;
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
  // The lines are moved into their shared pointer before the lock, so only the pointer swap runs
  // under it; callers still holding the previous pointer keep reading the old lines.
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

// Before SetFolders gives a folder, PluginDir is empty and this is the bare file name.
std::string SettingsFilePath() { return PluginDir() + kSettingsFile; }

std::string UsersFilePath() { return PluginDir() + kUsersFile; }

TSettingsValues ReadSettingsFile(const std::string& path) {
  const platform::IniFile ini(path);
  // All fifteen fields have a table key, so each one comes from the file or from its table
  // default, and none keeps the value from this default construction.
  TSettingsValues values;
  for (const SettingKey& setting : kSettingKeys) {
    std::visit(
        [&](const auto& field) {
          using Value = std::decay_t<decltype(field.missing)>;
          // A flag's default goes to the file reader as 1 or 0, and any nonzero value read back,
          // such as 2, counts as on.
          if constexpr (std::is_same_v<Value, std::string>)
            values.*field.member = ini.read_string(kSection, setting.key, field.missing);
          else if constexpr (std::is_same_v<Value, bool>)
            values.*field.member = ini.read_integer(kSection, setting.key, field.missing ? 1 : 0) != 0;
          else
            values.*field.member = ini.read_integer(kSection, setting.key, field.missing);
        },
        setting.field);
  }
  return values;
}

void WriteSettingsFile(const std::string& path, const TSettingsValues& values) {
  platform::IniFile ini(path);
  for (const SettingKey& setting : kSettingKeys) {
    std::visit(
        [&](const auto& field) {
          using Value = std::decay_t<decltype(field.missing)>;
          if constexpr (std::is_same_v<Value, std::string>)
            ini.write_string(kSection, setting.key, values.*field.member);
          else if constexpr (std::is_same_v<Value, bool>)
            ini.write_integer(kSection, setting.key, values.*field.member ? 1 : 0);
          else
            ini.write_integer(kSection, setting.key, values.*field.member);
        },
        setting.field);
  }
  // The keys are set on the object in table order before one save; an error from that save is
  // thrown with the path.
  if (std::error_code error = ini.save()) throw platform::file_failure(error, "cannot write", path);
}

bool DownloadsAvailable() { return DownloadsAvailable(Settings()); }

bool DownloadsAvailable(const TSettingsValues& settings) {
  // Both overloads look for Kofter.exe in the current PluginDir at each call, even when the
  // settings are passed in.
  return settings.EnableDownloads && platform::file_exists(PluginDir() + "Kofter.exe");
}

}  // namespace tarvel::plugin
