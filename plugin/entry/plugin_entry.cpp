// The library's one export. The load steps run at its first call rather than in the loader's
// notification, where creating windows is unsafe; the player calls it on its user-interface thread
// right after loading the library, so the main form's window belongs to that thread either way.
// What the library holds is freed by its units' own destructors when it is unloaded.
#include <mutex>

#include "plugin/entry/life_cycle.h"
#include "plugin/player/plugin_record.h"
#include "tarvel/platform/diagnostics.h"

extern "C" __attribute__((visibility("default"))) tarvel::plugin::TWinampGeneralPurposePlugin*
winampGetGeneralPurposePlugin() {
  using namespace tarvel::plugin;
  static std::once_flag loaded;
  try {
    std::call_once(loaded, [] {
      Plugin.init = PluginInit;
      Plugin.config = PluginConfig;
      Plugin.quit = PluginQuit;
      LoadLibraryState();
    });
  } catch (...) {
    // The player gets the record all the same; init finds no form and does nothing.
    static tarvel::platform::RareNote failures;
    failures.note_failure("loading the plug-in");
  }
  return &Plugin;
}
