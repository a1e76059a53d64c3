#pragma once
// The objects that live from the library's load to the player's quit, and the life-cycle entry points
// that the record carries.
#include <cstdint>
#include <memory>

#include "plugin/plugin_record.h"

namespace tarvel::plugin {

class TFormMain;
class TFormConfig;
class TFormUsers;

extern std::unique_ptr<TFormMain> FormMain;
extern std::unique_ptr<TFormConfig> FormConfig;
extern std::unique_ptr<TFormUsers> FormUsers;

// The record that the export hands out; static data of the library.
extern TWinampGeneralPurposePlugin Plugin;

// The library's load steps, run once before the record is first handed out.
void LoadLibraryState();

std::int32_t PluginInit();
void PluginConfig();
void PluginQuit();

}  // namespace tarvel::plugin
