// Texts from outside the page's literals are escaped where they enter the page, settings values
// included; the message files alone go in as they stand, being HTML that the player's owner writes.
#include "plugin/pages/page_frame.h"

#include "plugin/pages/maker_credit.h"
#include "plugin/sessions/user_levels.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/text.h"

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

// The font element stays open: the closing tags of the finish end it with the body and the document.
std::string FontText(const TSettingsValues& s) { return "<font face=\"" + html_escape(s.Font) + "\">"; }

}  // namespace

std::string HelpLink(const TPageSnapshot& s) {
  if (!s.settings.EnableDownloads || !s.manual_exists) return {};
  switch (s.level) {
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

std::string BodyText(const TSettingsValues& s) { return "<BODY BGCOLOR=\"" + BodyColours(s) + FontText(s); }


const std::string& PageContentType() {
  static const std::string type = "text/html; charset=" + platform::ansi_charset();
  return type;
}

std::string PageHead(const TPageSnapshot& snapshot) {
  const TSettingsValues& s = snapshot.settings;
  return "<HTML><title>Tarvel by brakenfold</title><BODY BGCOLOR=\"" + BodyColours(s) + FontText(s) + kBanner;
}

std::string RefreshHomeHead(const TPageSnapshot& snapshot, std::int32_t seconds) {
  return "<HTML><head><meta http-equiv=\"refresh\" content=\"" + std::to_string(seconds) + "; url=/\"><title>" +
         "Tarvel" + " by brakenfold</title></head>" + BodyText(snapshot.settings) + kBanner;
}

// Current browsers refuse a refresh to a javascript: address, so a script goes back after the same
// seconds; the refresh stays for the browsers that still follow it. Going back in the history, a
// browser may show the page before as it was (some keep even pages that must not be stored), which
// after a player button is the state that has just been changed: so the script loads the page it came
// from anew in this page's place when that is one of the plug-in's own. A log-in's answer is only gone
// back to: asked for anew it would be a log-in without a name, which logs the session out.
std::string RefreshBackHead(const TPageSnapshot& snapshot, std::int32_t seconds) {
  return "<HTML><head><meta http-equiv=\"refresh\" content=\"" + std::to_string(seconds) +
         "; url=javascript:history.back();\"><title>" + "Tarvel" + " by brakenfold</title>" +
         "<script>setTimeout(function(){var r=document.referrer,o=location.origin;"
         "if(r.indexOf(o+\"/\")==0&&!/^\\/login/i.test(r.slice(o.length)))location.replace(r);"
         "else history.back();}," +
         std::to_string(std::int64_t{seconds} * 1000) + ");</script></head>" + BodyText(snapshot.settings) +
         kBanner + "&nbsp;&nbsp;&nbsp;<a href=\"/\">-HOME-</a><br><br>" +
         "&nbsp;&nbsp;&nbsp;<a href=\"javascript:history.back()\">-BACK-</a><br><br>";
}

std::string HomeMenu(const TPageSnapshot& s) {
  const std::string& name = s.display_name;
  const std::int32_t level = s.level;

  std::string page = PageHead(s);
  page += s.message;
  page += "&nbsp;&nbsp;&nbsp;<a href=\"/\">-HOME-</a>";
  page += HelpLink(s);
  if (level == kLevelGuest) {
    page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=login\">-LOGIN-</a><br>";
  } else {
    page += "&nbsp;&nbsp;&nbsp;<strong>" + html_escape(name) + "</strong>";
    page += s.users_configured ? "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=logout\">-LOGOUT-</a><br>" : "<br>";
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
    if (s.latest_limit > 0)
      page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=showlatest\">-Latest " + std::to_string(s.latest_limit) +
              "-</a><br>";
  }
  if (level == kLevelAdmin && s.settings.MaxRandom > 0)
    page += "&nbsp;&nbsp;&nbsp;<a href=\"/a?act=showrandom\">-Random " + std::to_string(s.settings.MaxRandom) +
            "-</a><br>";
  return page;
}

std::string UnauthorisedText() {
  return std::string("<h2>Unauthorised Access Error!</h2>") +
         "You do not have the user rights to access this area. Please contact the " + "<b><em>Tarvel</em></b>" +
         " admin if you think this is a mistake.<br><br>";
}

std::string RefusalPage(const TPageSnapshot& snapshot) { return HomeMenu(snapshot) + UnauthorisedText(); }

std::string BuildingPage(const TPageSnapshot& snapshot) {
  return RefreshHomeHead(snapshot, 1) + "Please wait while the database builds. Found " +
         std::to_string(snapshot.found_count) + " items";
}

std::string FinishPage(std::string page, const TPageSnapshot& snapshot, const TPageFinish& finish) {
  if (finish.count_line) {
    const std::string total = std::to_string(snapshot.lists ? snapshot.lists->FileList.size() : 0);
    page += finish.shown != 0 ? "<BR>" + std::to_string(finish.shown) + "/" + total + " items<BR>"
                              : "<BR>" + total + " items<BR>";
  }
  if (finish.footer)
    page += std::string("<br><br><font size=\"1\">") + "<a href=\"" + kMakerSiteAddress + "\" target=\"_blank\">" +
            kMakerCreditText + "</a></font>";
  page += "</font></body></html>";
  return page;
}

}  // namespace tarvel::plugin
