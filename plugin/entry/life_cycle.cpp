// What runs when the player loads the library, calls init, config and quit, and unloads it.
// No failure may reach the player: each entry point catches at its boundary.
#include <exception>

#include "plugin/form_config.h"
#include "plugin/form_main.h"
#include "plugin/form_users.h"
#include "plugin/plugin_globals.h"
#include "plugin/settings.h"
#include "plugin/user_sessions.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"

namespace tarvel::plugin {

// Defined before the form so that it outlives it: stopping the form's server ends every session, and
// each ended session is reported to this list.
std::unique_ptr<TUserSessions> UserSessions;
std::unique_ptr<TFormMain> FormMain;
std::unique_ptr<TFormConfig> FormConfig;
std::unique_ptr<TFormUsers> FormUsers;

TWinampGeneralPurposePlugin Plugin = {kGeneralPurposePluginVersion, "Tarvel v2.1", PluginInit, PluginConfig,
                                      PluginQuit, nullptr, nullptr};

namespace {

FormConfigServices ConfigServices() {
  FormConfigServices services;
  services.current_settings = [] { return Settings(); };
  services.plugin_folder = [] { return PluginDir(); };
  services.save_settings = [] { SaveSettings(); };
  services.set_media_path = [](const std::string& path) {
    TSettingsValues values = Settings();
    values.MediaPath = path;
    ReplaceSettings(values);
  };
  services.show_users = [] { FormUsers->ShowModal(); };
  services.rebuild_database = [] { FormMain->MediaDatabase.RebuildDatabase(); };
  services.file_count = [] { return FormMain->MediaDatabase.Lists()->FileList.size(); };
  return services;
}

FormUsersServices UsersServices() {
  FormUsersServices services;
  services.get_users = [] { return *Users(); };
  services.set_users = [](std::vector<std::string> lines) { ReplaceUsers(std::move(lines)); };
  return services;
}

}  // namespace

void LoadLibraryState() {
  UserSessions = std::make_unique<TUserSessions>();

  const std::string winamp_dir = platform::program_folder();
  const std::string plugin_dir = winamp_dir + "Plugins\\" + "Tarvel" + "\\";
  SetFolders(winamp_dir, plugin_dir);
  if (!platform::directory_exists(plugin_dir)) platform::create_directory(plugin_dir);

  FormMain = std::make_unique<TFormMain>();
  FormConfig = std::make_unique<TFormConfig>(ConfigServices());
  FormUsers = std::make_unique<TFormUsers>(UsersServices());

  ReplaceSettings(LoadTimeSettings());
  DatabaseBuilding = false;
  ReplaceUsers({});
}

std::int32_t PluginInit() {
  if (!FormMain) return 0;
  try {
    LoadSettingsAndStart();
  } catch (const std::exception&) {
    // The player must not see a failure; the plug-in goes on with what it has.
  }
  // Neither throws: a database that cannot be read is rebuilt, a rebuild that fails leaves empty lists.
  if (!FormMain->MediaDatabase.LoadDatabase()) FormMain->MediaDatabase.RebuildDatabase();
  return 0;
}

void PluginConfig() {
  if (!FormConfig) return;
  try {
    FormConfig->ShowModal();
  } catch (const std::exception&) {
  }
  try {
    LoadSettingsAndStart();
  } catch (const std::exception&) {
  }
}

void PluginQuit() {
  try {
    FormConfig.reset();
    FormUsers.reset();
    FormMain.reset();
  } catch (const std::exception&) {
  }
}

}  // namespace tarvel::plugin
