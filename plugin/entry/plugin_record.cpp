/*
 * Defines the static record handed to the player, carrying its version, description and the
 * life-cycle entry points.
 */
#include "plugin/entry/plugin_record.h"

#include "plugin/entry/life_cycle.h"

namespace tarvel::plugin {

TWinampGeneralPurposePlugin Plugin = {kGeneralPurposePluginVersion, "Tarvel v2.1", PluginInit, PluginConfig,
                                      PluginQuit, nullptr, nullptr};

}  // namespace tarvel::plugin
