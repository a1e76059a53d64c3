#pragma once
// Taking the snapshot that the pages of one request read (pages/page_snapshot.h), and the files it
// reads: the session's message and the manual of its level.
#include <cstdint>
#include <string>

#include "plugin/pages/page_snapshot.h"
#include "plugin/server/plugin_state.h"
#include "plugin/sessions/user_sessions.h"

namespace tarvel::plugin {

// The settings, the users list's emptiness, the media lists and their counts of the state now, and
// the session as the view gives it. With the menu, also the session's message (that of "anonymous"
// unless the users file vouches for the name, so a guest cannot read another user's message by
// sending that name) and, when downloads are on, whether the level's manual exists. Throws
// std::runtime_error when the message file exists but cannot be read.
TPageSnapshot TakeSnapshot(const TPluginState& state, TSettingsValues settings, const TSessionView& session,
                           bool with_menu);

// PluginDir + "Manuals\Tarvel - User Manual (<level>).chm"; empty for a level without manual.
std::string ManualFile(std::int32_t level);

// The HTML of Messages\<name>.txt in the data folder, each line ending in CR LF; empty when there is
// no such file or the name is no plain file name. Throws std::runtime_error when it cannot be read.
std::string MessageText(const std::string& display_name);

// True for a name that can stand for one file inside a folder on every system: not empty, no
// separator or drive colon, none of the characters Windows refuses in names, no control character and
// no device name such as "CON" or "LPT1".
bool IsPlainFileName(const std::string& name);

}  // namespace tarvel::plugin
