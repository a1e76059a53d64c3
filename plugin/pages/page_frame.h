#pragma once
// The page frame that every page is built from: the three heads, the home menu of each level, the
// refusal text, the per-user messages, the help link and the manuals it points to, and the page shown
// while the media database is built. Each head replaces the page; the dispatcher closes the font, body
// and document.
#include <cstdint>
#include <string>

#include "plugin/pages/page_context.h"
#include "plugin/settings/settings_values.h"

namespace tarvel::plugin {

// The content type of every page: HTML in the code page its text is in (UTF-8 on POSIX).
const std::string& PageContentType();

void PageHead(std::string& page);
void RefreshHomeHead(std::int32_t seconds, std::string& page);  // reloads "/" after that time
void RefreshBackHead(std::int32_t seconds, std::string& page);  // goes back after that time
// The plain head, the session's message and the menu of the session's level.
void HomeMenu(const TPageContext& context, std::string& page);
void UnauthorisedText(std::string& text);
// The home menu, and the refusal text after it when the page is not for the session's level; true
// when it refused.
bool HomeMenuOrRefusal(const TPageContext& context, bool allowed, std::string& page);
// The HTML of Messages\<name>.txt in the data folder, each line ending in CR LF; empty when there is
// no such file or the name is no plain file name. Throws std::runtime_error when it cannot be read.
std::string MessageText(const std::string& display_name);
// The manual of the session's level; whether it exists is the caller's question.
std::string ManualPath(const TPageContext& context);
// Shows the rebuild's found count.
void BuildingPage(const TPageContext& context, std::string& page);

// PluginDir + "Manuals\Tarvel - User Manual (<level>).chm"; empty for a level without manual.
std::string ManualFile(std::int32_t level);
bool ManualExists(std::int32_t level);
// The menu's HELP link for the session's level, when downloads are enabled and that manual exists.
std::string HelpLink(const TPageContext& context);

// True for a name that can stand for one file inside a folder on every system: not empty, no
// separator or drive colon, none of the characters Windows refuses in names, no control character and
// no device name such as "CON" or "LPT1".
bool IsPlainFileName(const std::string& name);

// The BODY element with the page colours and the font element left open, as every page has them.
std::string BodyText(const TSettingsValues& settings);

}  // namespace tarvel::plugin
