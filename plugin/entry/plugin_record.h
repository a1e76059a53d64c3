#pragma once
// The general-purpose plug-in record that the player reads through the library's one export.
// The player writes its main window and the library's instance handle into it before init.
#include <cstdint>

namespace tarvel::plugin {

extern "C" {
struct TWinampGeneralPurposePlugin {
  std::int32_t version;
  const char* description;
  std::int32_t (*init)();
  void (*config)();
  void (*quit)();
  void* hwndParent;
  void* hDllInstance;
};
}

static_assert(sizeof(TWinampGeneralPurposePlugin) == 7 * sizeof(void*) || sizeof(void*) == 4,
              "the player reads the record at fixed offsets");
static_assert(sizeof(void*) != 4 || sizeof(TWinampGeneralPurposePlugin) == 28,
              "the 32-bit player reads a record of 28 bytes");

constexpr std::int32_t kGeneralPurposePluginVersion = 0x10;
constexpr const char* kExportName = "winampGetGeneralPurposePlugin";

// The record that the export hands out; static data of the library, carrying the life cycle's init,
// config and quit.
extern TWinampGeneralPurposePlugin Plugin;

}  // namespace tarvel::plugin
