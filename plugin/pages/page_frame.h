#pragma once
// The pieces of the page frame that need no form: the help link of the home menu and the manuals it
// points to. The form's own pieces (heads, home menu, refusal, messages, building page) are members of
// TFormMain, defined in page_frame.cpp.
#include <cstdint>
#include <string>

#include "plugin/settings_values.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

// PluginDir + "Manuals\Tarvel - User Manual (<level>).chm"; empty for a level without manual.
std::string ManualFile(std::int32_t level);
bool ManualExists(std::int32_t level);
// The menu's HELP link for the session's level, when downloads are enabled and that manual exists.
std::string HelpLink(const platform::HttpRequest& request);

// True for a name that can stand for one file inside a folder on every system: not empty, no
// separator or drive colon, none of the characters Windows refuses in names, no control character and
// no device name such as "CON" or "LPT1".
bool IsPlainFileName(const std::string& name);

// The BODY element with the page colours and the font element left open, as every page has them.
std::string BodyText(const TSettingsValues& settings);

}  // namespace tarvel::plugin
