#pragma once
// The monitor page: what the player plays, laid out by the owner's template Tarvel_mon.htm in the data
// folder or by the built-in one, reloading itself every second. Administrators also get the previous,
// play, pause and next links. Values filled in are escaped; the template itself is the owner's HTML.
// The command reads the template and asks the player; the page is built from what they gave.
#include <cstdint>
#include <optional>
#include <string>

#include "plugin/pages/page_snapshot.h"
#include "plugin/player/shared_fetch.h"
#include "plugin/player/track_info.h"

namespace tarvel::plugin {

// "mm:ss" with at least two digits of minutes; "Error" for a negative value.
std::string SecToMinSec(std::int32_t seconds);
// The same of the milliseconds rounded to whole seconds, halves to even.
std::string MsToMinSec(std::int32_t milliseconds);

// The template's text (the built-in one when there is none) with its tags replaced (without regard
// to case), then the footer link. The split fields go in only when the template holds no
// "<!--TRACK_TITLE-->" in capitals and the title format is not empty; otherwise the title does.
std::string FillMonitorTemplate(const TTrackInfo& info, const std::string& header,
                                const std::optional<std::string>& template_text);
// The current entry's title, position, length and bit rate as the template shows them, the title split.
TTrackInfo MonitorTrackInfo(const TPlayerAnswers& answers);
// The whole page but the closing tags.
std::string MonitorPage(const TPageSnapshot& snapshot, const TPlayerAnswers& answers,
                        const std::optional<std::string>& template_text);

}  // namespace tarvel::plugin
