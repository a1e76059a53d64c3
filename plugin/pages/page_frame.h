#pragma once
// The page frame that every page is built from: the three heads, the home menu of each level, the
// refusal text, the help link, the page shown while the media database is built, and the finish that
// a page built by a command gets: the count line, the footer and the closing tags. Each head starts a
// page; the finish closes its font, body and document.
#include <cstdint>
#include <string>

#include "plugin/pages/page_snapshot.h"
#include "plugin/settings/settings_values.h"

namespace tarvel::plugin {

// The content type of every page: HTML in the code page its text is in (UTF-8 on POSIX).
const std::string& PageContentType();

std::string PageHead(const TPageSnapshot& snapshot);
std::string RefreshHomeHead(const TPageSnapshot& snapshot, std::int32_t seconds);  // reloads "/" after that time
std::string RefreshBackHead(const TPageSnapshot& snapshot, std::int32_t seconds);  // goes back after that time
// The plain head, the session's message and the menu of the session's level.
std::string HomeMenu(const TPageSnapshot& snapshot);
std::string UnauthorisedText();
// The home menu and the refusal text: the page of a command that is not for the session's level.
std::string RefusalPage(const TPageSnapshot& snapshot);
// Shows the rebuild's found count.
std::string BuildingPage(const TPageSnapshot& snapshot);

// The menu's HELP link for the session's level, when downloads are enabled and that manual exists.
std::string HelpLink(const TPageSnapshot& snapshot);

// The BODY element with the page colours and the font element left open, as every page has them.
std::string BodyText(const TSettingsValues& settings);

// What the dispatcher adds to the page of a command.
struct TPageFinish {
  bool count_line = false;
  std::int32_t shown = 0;  // the rows of the last listing (ResultCount); 0 gives the total alone
  bool footer = true;
};
// The count line over the snapshot's FileList, the footer with the maker's link and the closing tags.
std::string FinishPage(std::string page, const TPageSnapshot& snapshot, const TPageFinish& finish);

}  // namespace tarvel::plugin
