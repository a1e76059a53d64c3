// Texts from outside the page's literals are escaped where they enter the page, settings values
// included; the message files alone go in as they stand, being HTML that the player's owner writes.
#include "plugin/pages/page_frame.h"

#include <stdexcept>

#include "plugin/sessions/user_levels.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/text_lines.h"

namespace tarvel::plugin {
namespace {

using platform::html_escape;

const char* const kBanner = "<font size = 5><b><em>Tarvel</em></b></font> by brakenfold<br><br>";

// The BODY element from its background colour to its closing bracket; the plain head writes the
// element's opening itself.
std::string BodyColours(const TSettingsValues& s) {
  return html_escape(s.BGColour) + "\" TEXT=\"" + html_escape(s.TextColour) + "\" LINK=\"" +
         html_escape(s.LinkColour) + "\" ALINK=\"" + html_escape(s.LinkColour) + "\" VLINK=\"" +
         html_escape(s.VLinkColour) + "\">";
}

// The font element stays open: the dispatcher's closing tags end it with the body and the document.
std::string FontText(const TSettingsValues& s) { return "<font face=\"" + html_escape(s.Font) + "\">"; }

std::string HelpLinkOfLevel(std::int32_t level) {
  if (!Settings().EnableDownloads || !ManualExists(level)) return {};
  switch (level) {
    case kLevelGuest:
      return "&nbsp;&nbsp;&nbsp;<a href=\"/help/Tarvel%20-%20User%20Manual%20(Guest).chm\" "
             "target=\"_blank\">-HELP-</a>";
    case kLevelAdmin:
      return "&nbsp;&nbsp;&nbsp;<a href=\"/help/Tarvel%20-%20User%20Manual%20(Admin).chm\" "
             "target=\"_blank\">-HELP-</a>";
    case kLevelUser:
      return "&nbsp;&nbsp;&nbsp;<a href=\"/help/Tarvel%20-%20User%20Manual%20(User).chm\" "
             "target=\"_blank\">-HELP-</a>";
    default:
      return {};
  }
}

}  // namespace

std::string BodyText(const TSettingsValues& s) { return "<BODY BGCOLOR=\"" + BodyColours(s) + FontText(s); }

std::string ManualFile(std::int32_t level) {
  const char* ending = nullptr;
  switch (level) {
    case kLevelGuest: ending = " - User Manual (Guest).chm"; break;
    case kLevelAdmin: ending = " - User Manual (Admin).chm"; break;
    case kLevelUser: ending = " - User Manual (User).chm"; break;
    default: return {};
  }
  return PluginDir() + "Manuals" + "\\" + "Tarvel" + ending;
}

bool ManualExists(std::int32_t level) {
  const std::string path = ManualFile(level);
  return !path.empty() && platform::file_exists(path);
}

std::string HelpLink(const TPageContext& context) { return HelpLinkOfLevel(context.level); }

bool IsPlainFileName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (std::string("\\/:*?\"<>|").find(c) != std::string::npos) return false;
  }
  return !platform::is_device_name(name);
}

const std::string& PageContentType() {
  static const std::string type = "text/html; charset=" + platform::ansi_charset();
  return type;
}

void PageHead(std::string& page) {
  const TSettingsValues s = Settings();
  page = "<HTML><title>Tarvel by brakenfold</title><BODY BGCOLOR=\"" + BodyColours(s) + FontText(s) + kBanner;
}

void RefreshHomeHead(std::int32_t seconds, std::string& page) {
  const TSettingsValues s = Settings();
  page = "<HTML><head><meta http-equiv=\"refresh\" content=\"" + std::to_string(seconds) +
         "; url=/\"><title>" + "Tarvel" + " by brakenfold</title></head>" + BodyText(s) + kBanner;
}

// Current browsers refuse a refresh to a javascript: address, so a script goes back after the same
// seconds; the refresh stays for the browsers that still follow it. Going back in the history, a
// browser may show the page before as it was (some keep even pages that must not be stored), which
// after a player button is the state that has just been changed: so the script loads the page it came
// from anew in this page's place when that is one of the plug-in's own. A log-in's answer is only gone
// back to: asked for anew it would be a log-in without a name, which logs the session out.
void RefreshBackHead(std::int32_t seconds, std::string& page) {
  const TSettingsValues s = Settings();
  page = "<HTML><head><meta http-equiv=\"refresh\" content=\"" + std::to_string(seconds) +
         "; url=javascript:history.back();\"><title>" + "Tarvel" + " by brakenfold</title>" +
         "<script>setTimeout(function(){var r=document.referrer,o=location.origin;"
         "if(r.indexOf(o+\"/\")==0&&!/^\\/login/i.test(r.slice(o.length)))location.replace(r);"
         "else history.back();}," +
         std::to_string(std::int64_t{seconds} * 1000) + ");</script></head>" + BodyText(s) +
         kBanner + "&nbsp;&nbsp;&nbsp;<a href=\"/\">-HOME-</a><br><br>" +
         "&nbsp;&nbsp;&nbsp;<a href=\"javascript:history.back()\">-BACK-</a><br><br>";
}

void HomeMenu(const TPageContext& context, std::string& page) {
  const std::string& name = context.display_name;
  const std::int32_t level = context.level;
  const TSettingsValues s = Settings();
  const bool users_configured = !Users()->empty();

  PageHead(page);
  // A name only counts once the users file vouches for it (or when there are no users at all), so a
  // guest cannot read another user's message by sending that name.
  page += MessageText(level == kLevelGuest ? "anonymous" : name);
  page += "&nbsp;&nbsp;&nbsp;<a href=\"/\">-HOME-</a>";
  page += HelpLinkOfLevel(level);
  if (level == kLevelGuest) {
    page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=login\">-LOGIN-</a><br>";
  } else {
    page += "&nbsp;&nbsp;&nbsp;<strong>" + html_escape(name) + "</strong>";
    page += users_configured ? "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=logout\">-LOGOUT-</a><br>" : "<br>";
  }
  if (level == kLevelAdmin) {
    page += "<br>&nbsp;&nbsp;&nbsp;<a href=\"/a?act=rebuild\">-Rebuild Database-</a><br><br>";
    page += "Navigation: -<br>";
    page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=prev\">-PREV-</a>&nbsp;<a href=\"/a?act=play\">-PLAY-</a>"
            "&nbsp;<a href=\"/a?act=pause\">-PAUSE-</a>&nbsp;<a href=\"/a?act=next\">-NEXT-</a><br>";
  }
  page += "<br>&nbsp;&nbsp;&nbsp;<a href=\"/a?act=spl\">-Show Current Play List-</a><br><br>";
  page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=monitor\">-MONITOR-</a><br><br>";
  page += "Search for an Artist/Album<br>";
  page += "<form method=url action=\"/a\">";
  page += "&nbsp;&nbsp;&nbsp;<input type=text name=s width=100>&nbsp;&nbsp;&nbsp;<input type=submit "
          "value=\"search\"></form><br>";
  if (level == kLevelAdmin || level == kLevelUser) {
    page += "Show...<br>";
    page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=showalldate\">-All - Newest First-</a><br>";
    page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?s=*\">-All - Alphabetical-</a><br>";
    const std::int32_t latest = context.latest_limit;
    if (latest > 0)
      page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=showlatest\">-Latest " + std::to_string(latest) + "-</a><br>";
  }
  if (level == kLevelAdmin && s.MaxRandom > 0)
    page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=showrandom\">-Random " + std::to_string(s.MaxRandom) + "-</a><br>";
}

void UnauthorisedText(std::string& text) {
  text += "<h2>Unauthorised Access Error!</h2>";
  text += "You do not have the user rights to access this area. Please contact the ";
  text += "<b><em>Tarvel</em></b>";
  text += " admin if you think this is a mistake.<br><br>";
}

bool HomeMenuOrRefusal(const TPageContext& context, bool allowed, std::string& page) {
  HomeMenu(context, page);
  if (allowed) return false;
  UnauthorisedText(page);
  return true;
}

std::string MessageText(const std::string& display_name) {
  if (!IsPlainFileName(display_name)) return {};
  const std::string path = PluginDir() + "Messages" + "\\" + display_name + ".txt";
  if (!platform::file_exists(path)) return {};
  std::error_code error;
  const std::vector<std::string> lines = platform::read_text_lines(path, error);
  if (error) throw std::runtime_error("Cannot read the message file " + path);
  return platform::join_lines(lines);
}

std::string ManualPath(const TPageContext& context) { return ManualFile(context.level); }

void BuildingPage(const TPageContext& context, std::string& page) {
  RefreshHomeHead(1, page);
  page += "Please wait while the database builds. Found " + std::to_string(context.found_count) + " items";
}

}  // namespace tarvel::plugin
