#pragma once
// What runs when the player loads the library, calls init, config and quit, and unloads it: the
// objects that live from the library's load to the player's quit, the record's three entry points, and
// the settings load with the server's (re)start and the settings save that they run.
#include <cstdint>
#include <memory>

namespace tarvel::plugin {

struct TPluginState;
class TFormMain;
class TFormConfig;
class TFormUsers;

// The plug-in's run-time state and the forms, from the load to the quit.
extern std::unique_ptr<TPluginState> PluginState;
extern std::unique_ptr<TFormMain> FormMain;
extern std::unique_ptr<TFormConfig> FormConfig;
extern std::unique_ptr<TFormUsers> FormUsers;

// The library's load steps, run once before the record is first handed out.
void LoadLibraryState();

// The record's init, config and quit. No failure of any kind reaches the player from them. A quit that
// comes inside a call of the player still on the stack (a message loop of the plug-in's lets it run)
// ends that call's work and frees the forms once the outermost call has returned.
std::int32_t PluginInit();
void PluginConfig();
void PluginQuit();

// The player's title format, the users file, the settings file (written from the configuration
// dialog's first-run values when it is missing), then the server stopped and started again on the
// configured port; a server that cannot start is reported in a message box and the plug-in goes on
// without it. Runs at init and after the configuration dialog closes.
void LoadSettingsAndStart();
// Writes the users file and the settings file from the configuration dialog's controls.
void SaveSettings();

}  // namespace tarvel::plugin
