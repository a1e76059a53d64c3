#pragma once
// The messages of the main form's window: the work that requests hand to the player's thread.
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

constexpr unsigned WM_REBUILDDB = platform::kWmUser + 1;
constexpr unsigned WM_ZIPJOB = platform::kWmUser + 3;
constexpr unsigned WM_MONITORFETCH = platform::kWmUser + 4;  // the monitor's fetch, handed to this thread
constexpr unsigned WM_PLAYLISTSLICE = platform::kWmUser + 5;  // a slice of a playlist fetch, the same

}  // namespace tarvel::plugin
