#pragma once
// The monitor page: what the player plays, laid out by the owner's template Tarvel_mon.htm in the data
// folder or by the built-in one, reloading itself every second. Administrators also get the previous,
// play, pause and next links. Values filled in are escaped; the template itself is the owner's HTML.
#include <cstdint>
#include <string>

#include "plugin/pages/page_context.h"
#include "plugin/player/track_info.h"

namespace tarvel::plugin {

// "mm:ss" with at least two digits of minutes; "Error" for a negative value.
std::string SecToMinSec(std::int32_t seconds);
// The same of the milliseconds rounded to whole seconds, halves to even.
std::string MsToMinSec(std::int32_t milliseconds);

// The template with its tags replaced (without regard to case), then the footer link. The split
// fields go in only when the template holds no "<!--TRACK_TITLE-->" in capitals and the title format
// is not empty; otherwise the title does. Throws std::runtime_error when the template file exists
// but cannot be read.
std::string FillMonitorTemplate(const TTrackInfo& info, const std::string& header);
// Asks the player for the current entry's title, position, length and bit rate, splits the title and
// fills the template.
std::string MonitorBody(const std::string& header);
// The whole page but the closing tags.
void MonitorPage(const TPageContext& context, std::string& page);

}  // namespace tarvel::plugin
