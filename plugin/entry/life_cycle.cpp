// No failure may reach the player: each entry point catches everything at its boundary.
#include "plugin/entry/life_cycle.h"

#include <string>
#include <vector>

#include "plugin/dialogs/form_config.h"
#include "plugin/dialogs/form_users.h"
#include "plugin/library/media_database.h"
#include "plugin/player/track_info.h"
#include "plugin/server/form_main.h"
#include "plugin/entry/player_calls.h"
#include "plugin/settings/colours.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_box.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/temp_files.h"
#include "tarvel/platform/text_lines.h"

namespace tarvel::plugin {

// Defined before the form so that it outlives it: the form's server and window reach it to the end.
std::unique_ptr<TPluginState> PluginState;
std::unique_ptr<TFormMain> FormMain;
std::unique_ptr<TFormConfig> FormConfig;
std::unique_ptr<TFormUsers> FormUsers;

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
  services.rebuild_database = [] { PluginState->MediaDatabase.RebuildDatabase(); };
  services.file_count = [] { return PluginState->MediaDatabase.Lists()->FileList.size(); };
  return services;
}

FormUsersServices UsersServices() {
  FormUsersServices services;
  services.get_users = [] { return *Users(); };
  services.set_users = [](std::vector<std::string> lines) { ReplaceUsers(std::move(lines)); };
  return services;
}

// A file made, written and deleted there: the log, the database and the settings are all written
// into the data folder.
bool DataFolderWritable() {
  std::error_code failed;
  const std::string probe = platform::temp_file_name(PluginDir(), "Trv", 0, failed);
  if (failed) return false;
  platform::OpenFile file;
  const bool written = !file.open(probe, platform::FileAccess::write, platform::FileShare::none) &&
                       file.write("probe", 5, failed) == 5 && !failed;
  file.close();
  return !platform::delete_file(probe) && written;
}

void RestartServer() {
  const TSettingsValues values = Settings();
  FormMain->StopServer();
  FormMain->SetServerPort(values.ServerPort);
  FormMain->SetLatestLimit(values.LatestCount);

  bool started = false;
  try {
    started = !FormMain->StartServer();
  } catch (...) {
    static platform::RareNote failures;
    failures.note_failure("the start of the web server");
  }
  if (!started)
    platform::message_box(
        "There was an error starting the Web Server inside Tarvel.\r\n"
        "Make sure there are no other services running on the same port.\r\n"
        "Plugin will now terminate.",
        "Error", platform::kMbOk | platform::kMbIconError);
}

}  // namespace

void LoadLibraryState() {
  const std::string winamp_dir = platform::program_folder();
  const std::string plugin_dir = winamp_dir + "Plugins\\" + "Tarvel" + "\\";
  SetFolders(winamp_dir, plugin_dir);
  // Without it nothing can be saved: each save then fails and says so itself.
  if (!platform::directory_exists(plugin_dir))
    platform::log_if_failed(platform::create_directory(plugin_dir), "the folder " + plugin_dir + " could not be made");


  // The state and all three forms or none: init, config and the dialogs' buttons rely on each other's.
  try {
    PluginState = std::make_unique<TPluginState>(plugin_dir + "Tarvel.log");
    FormMain = std::make_unique<TFormMain>(*PluginState, [](const std::function<void()>& handle) {
      const TPlayerCall call;
      handle();
    });
    FormConfig = std::make_unique<TFormConfig>(ConfigServices());
    FormUsers = std::make_unique<TFormUsers>(UsersServices());
  } catch (...) {
    FormUsers.reset();
    FormConfig.reset();
    FormMain.reset();
    PluginState.reset();
    throw;
  }

  ReplaceSettings(LoadTimeSettings());
  DatabaseBuilding = false;
  ReplaceUsers({});
}

void LoadSettingsAndStart() {
  ReadId3Format();

  const std::string users_file = UsersFilePath();
  if (platform::file_exists(users_file)) {
    std::error_code unreadable;  // the users stay as they were
    std::vector<std::string> lines = platform::read_text_lines(users_file, unreadable);
    // Windows editors offer to save as "UTF-8 with BOM": the mark is no part of the first user's name.
    if (!lines.empty() && lines.front().compare(0, 3, "\xEF\xBB\xBF") == 0) lines.front().erase(0, 3);
    if (!unreadable) ReplaceUsers(std::move(lines));
  }

  SetTempDir(PluginDir() + "temporary" + "\\");

  const std::string settings_file = SettingsFilePath();
  bool saved = true;
  if (platform::file_exists(settings_file)) {
    ReplaceSettings(ReadSettingsFile(settings_file));
  } else {
    ReplaceSettings(FormConfig->ControlValues());
    try {
      SaveSettings();
    } catch (const std::exception&) {
      saved = false;
    }
  }
  // Without its folder the plug-in could log no request, and every page would fail naming the folder:
  // it says so and serves nothing. A folder can also become read-only after the first run.
  if (!saved || !DataFolderWritable()) {
    FormMain->StopServer();
    platform::message_box("Tarvel cannot create or write its data folder " + PluginDir() +
                              "\r\nThe web server is not started.",
                          "Error", platform::kMbOk | platform::kMbIconError);
    return;
  }

  RestartServer();
}

void SaveSettings() {
  if (std::error_code error = platform::write_text_lines(UsersFilePath(), *Users()))
    throw platform::file_failure(error, "cannot write", UsersFilePath());

  TSettingsValues values = FormConfig->ControlValues();
  values.BGColour = NormaliseColour(values.BGColour);
  values.TextColour = NormaliseColour(values.TextColour);
  values.LinkColour = NormaliseColour(values.LinkColour);
  values.VLinkColour = NormaliseColour(values.VLinkColour);
  WriteSettingsFile(SettingsFilePath(), values);
}

// Init and config may show message boxes, the dialogs and the rebuild's scan, all of which let the
// player's messages run, its quit among them; after a quit they go no further.
std::int32_t PluginInit() {
  const TPlayerCall call;
  if (!FormMain) return 0;
  try {
    LoadSettingsAndStart();
  } catch (...) {
    // The player must not see a failure; the plug-in goes on with what it has.
    static platform::RareNote failures;
    failures.note_failure("init's settings and start");
  }
  try {
    // A database that cannot be read is rebuilt, a rebuild that fails leaves empty lists.
    if (!TearDownPending() && !PluginState->MediaDatabase.LoadDatabase()) PluginState->MediaDatabase.RebuildDatabase();
  } catch (...) {
    static platform::RareNote failures;
    failures.note_failure("init's media database");
  }
  return 0;
}

void PluginConfig() {
  const TPlayerCall call;
  if (!FormConfig) return;
  try {
    FormConfig->ShowModal();
  } catch (...) {
    static platform::RareNote failures;
    failures.note_failure("config's dialog");
  }
  if (TearDownPending()) return;
  try {
    LoadSettingsAndStart();
  } catch (...) {
    static platform::RareNote failures;
    failures.note_failure("config's settings and start");
  }
}

void PluginQuit() {
  if (TearDownPending() || !FormMain) return;
  try {
    // What runs further up the stack ends at its next look; the dialogs close as by their close box,
    // which saves what they hold.
    FormMain->BeginQuit();
    FormUsers->Model().close(platform::kModalCancel);
    FormConfig->Model().close(platform::kModalCancel);
  } catch (...) {
    static platform::RareNote failures;
    failures.note_failure("quit");
  }
  TearDownAfterPlayerCalls([] {
    FormConfig.reset();
    FormUsers.reset();
    FormMain.reset();
    PluginState.reset();
  });
}

}  // namespace tarvel::plugin
