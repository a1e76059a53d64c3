/*
 * Builds the self-reloading monitor page. MonitorTrackInfo turns the player's answers into display
 * strings. FillMonitorTemplate puts those strings into the owner's template, or the built-in one,
 * through a case-insensitive tag replacer. MonitorPage wraps the result in a head that refreshes
 * to the monitor each second and a body styled from the settings. The header is chosen by level,
 * so only administrators get the player controls.
 */
#include "plugin/pages/monitor_page.h"

#include "plugin/pages/maker_credit.h"
#include "plugin/pages/page_frame.h"
#include "plugin/sessions/user_levels.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

using platform::html_escape;

// Used when no template text is given. It holds the title tag in capitals, so with it the whole
// title shows and the split fields never do.
const char* const kBuiltInTemplate =
    "<table width=\"99%\" height=\"95%\" border=\"0\"><tr><td height=\"10\"><table width=\"100%\" border=\"0\">"
    "<tr valign=\"top\"><td width=\"25%\"><!--TRACK_TIMEDISPLAY--></td><td align=\"center\" width=\"25%\">"
    "<!--HEADER--></td><td align=\"right\" width=\"25%\"><!--TRACK_KBPS--></td></tr></table></td></tr><tr><td "
    "align=\"center\" height=\"100%\"><font size=\"7\"><!--TRACK_TITLE--></font></td></tr><tr><td height=\"10\" "
    "align=\"center\" valign=\"bottom\"><!--COPYRIGHT--></td></tr></table>";

const char* const kAdminHeader =
    "<a href=\"/\">-HOME-</a><br><a href=\"/a?act=prev\">-PREV-</a>&nbsp;<a href=\"/a?act=play\">-PLAY-</a>&nbsp;"
    "<a href=\"/a?act=pause\">-PAUSE-</a>&nbsp;<a href=\"/a?act=next\">-NEXT-</a>";
const char* const kHeader = "<a href=\"/\">-HOME-</a>";

// Every occurrence of the tag, compared without regard to case, replaced by the value.
void ReplaceTag(std::string& text, const std::string& tag, const std::string& value) {
  // Searching upper-cased copies makes the match ignore case, while the slices are cut from the
  // original text so that its own case survives. ASCII upper-casing keeps every byte in place, so
  // positions agree in both.
  const std::string upper_text = platform::ascii_upper_case(text);
  const std::string upper_tag = platform::ascii_upper_case(tag);
  std::string result;
  std::size_t from = 0;
  // Resumes after the whole match in the original text, so a value that itself holds the tag is
  // never replaced again. For example, "x<!--header-->y" with tag "<!--HEADER-->" and value "H"
  // gives "xHy".
  for (std::size_t at; (at = upper_text.find(upper_tag, from)) != std::string::npos; from = at + tag.size())
    result += text.substr(from, at - from) + value;
  result += text.substr(from);
  text = std::move(result);
}

}  // namespace

std::string SecToMinSec(std::int32_t seconds) {
  if (seconds < 0) return "Error";
  const std::string minutes = std::to_string(seconds / 60);
  const std::int32_t rest = seconds % 60;
  // Only the minutes are padded to two digits: 125 gives "02:05", while 6000 gives "100:00".
  return (minutes.size() < 2 ? "0" : "") + minutes + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::string MsToMinSec(std::int32_t milliseconds) {
  if (milliseconds < 0) return "Error";
  std::int32_t seconds = milliseconds / 1000;
  const std::int32_t rest = milliseconds % 1000;
  // Rounds halves to even: 1500 ms becomes 2 s, 2500 ms stays 2 s, and 2501 ms becomes 3 s.
  if (rest > 500 || (rest == 500 && seconds % 2 == 1)) ++seconds;
  return SecToMinSec(seconds);
}

std::string FillMonitorTemplate(const TTrackInfo& info, const std::string& header,
                                const std::optional<std::string>& template_text) {
  // The built-in template gets a trailing CRLF; a given template is used exactly as read.
  std::string text = template_text ? *template_text : std::string(kBuiltInTemplate) + "\r\n";

  // The time and bit rate are numbers of the page's own; the title and its parts come from tags and
  // streams.
  ReplaceTag(text, "<!--TRACK_TIMEDISPLAY-->", info.TimeDisplay);
  ReplaceTag(text, "<!--HEADER-->", header);
  ReplaceTag(text, "<!--TRACK_KBPS-->", info.Kbps);
  // Only one branch runs, so a template gets either the whole title or its split parts, never
  // both.
  if (text.find("<!--TRACK_TITLE-->") != std::string::npos || !info.HasFormat) {
    ReplaceTag(text, "<!--TRACK_TITLE-->", html_escape(info.Title));
  } else {
    ReplaceTag(text, "<!--YEAR-->", html_escape(info.Year));
    ReplaceTag(text, "<!--GENRE-->", html_escape(info.Genre));
    ReplaceTag(text, "<!--ARTIST-->", html_escape(info.Artist));
    ReplaceTag(text, "<!--ALBUM-->", html_escape(info.Album));
    ReplaceTag(text, "<!--TRACK-->", html_escape(info.Track));
    ReplaceTag(text, "<!--TRACKNUM-->", html_escape(info.TrackNum));
  }
  // The footer is appended after every replacement, so template tags can never reach it.
  text += std::string("<h5 align=\"center\"><a href=\"") + kMakerSiteAddress + "\" target=\"_blank\">" + "Tarvel" +
          " " + kMakerCreditText + "</a></h5>";
  return text;
}

TTrackInfo MonitorTrackInfo(const TPlayerAnswers& answers) {
  TTrackInfo info;
  std::string position = MsToMinSec(answers.OutputTime);
  // A negative output time, which MsToMinSec reports as "Error", shows as "Stopped". A negative
  // length still shows "Error".
  if (position == "Error") position = "Stopped";
  info.TimeDisplay = position + " / " + SecToMinSec(answers.TrackLength);
  info.Kbps = std::to_string(answers.Kbps) + "kbps";
  GetTrackInfo(answers.Title, info);
  return info;
}

std::string MonitorPage(const TPageSnapshot& snapshot, const TPlayerAnswers& answers,
                        const std::optional<std::string>& template_text) {
  // Refreshes to "/a?act=monitor" every second. BodyText leaves the body and font elements open.
  std::string page = "<HTML><head><title>Tarvel by brakenfold</title><meta http-equiv=\"refresh\" content=\"";
  page += "1";
  page += "; url=/a?act=monitor\"></head>";
  page += BodyText(snapshot.settings);
  page += FillMonitorTemplate(MonitorTrackInfo(answers), snapshot.level == kLevelAdmin ? kAdminHeader : kHeader,
                              template_text);
  return page;
}

}  // namespace tarvel::plugin
