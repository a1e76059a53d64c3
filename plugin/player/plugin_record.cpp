/*
 * Defines the plug-in record with its version and description, other fields left null.
 */
#include "plugin/player/plugin_record.h"

namespace tarvel::plugin {

TWinampGeneralPurposePlugin Plugin = {kGeneralPurposePluginVersion, "Tarvel v2.1", nullptr, nullptr, nullptr, nullptr,
                                      nullptr};

}  // namespace tarvel::plugin
