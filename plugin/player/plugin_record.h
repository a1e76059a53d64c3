#pragma once
// The general-purpose plug-in record that the player reads through the library's one export: the
// player's interface to the plug-in, and the plug-in's way back to the player. The player writes its
// main window and the library's instance handle into it before init; the requests to the player read
// the window from it at every call.
#include <cstddef>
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

// The 32-bit player reads every field at its own offset, four bytes apart.
constexpr bool kThirtyTwoBitRecord = sizeof(void*) == 4;
static_assert(!kThirtyTwoBitRecord || sizeof(TWinampGeneralPurposePlugin) == 28,
              "the 32-bit player reads a record of 28 bytes");
static_assert(!kThirtyTwoBitRecord || (offsetof(TWinampGeneralPurposePlugin, version) == 0 &&
                                       offsetof(TWinampGeneralPurposePlugin, description) == 4 &&
                                       offsetof(TWinampGeneralPurposePlugin, init) == 8 &&
                                       offsetof(TWinampGeneralPurposePlugin, config) == 12 &&
                                       offsetof(TWinampGeneralPurposePlugin, quit) == 16 &&
                                       offsetof(TWinampGeneralPurposePlugin, hwndParent) == 20 &&
                                       offsetof(TWinampGeneralPurposePlugin, hDllInstance) == 24),
              "the 32-bit player reads version, description, init, config, quit, its window and the "
              "library's handle at 0, 4, 8, 12, 16, 20 and 24");

constexpr std::int32_t kGeneralPurposePluginVersion = 0x10;
constexpr const char* kExportName = "winampGetGeneralPurposePlugin";

// The record that the export hands out; static data of the library. The export puts the life cycle's
// init, config and quit into it before the player first sees it.
extern TWinampGeneralPurposePlugin Plugin;

}  // namespace tarvel::plugin
