#include "plugin/pages/monitor_page.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "player_fixture.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixtures and their helpers

// The monitor's pages with the fixture of the player's pages.
class MonitorPageTest : public PlayerPagesTest {};

TEST(MonitorTime, MinutesAndSeconds) {
  const struct {
    std::int32_t seconds;
    const char* text;
  } seconds[] = {{0, "00:00"}, {5, "00:05"}, {65, "01:05"}, {245, "04:05"}, {600, "10:00"},
                 {6000, "100:00"}, {6015, "100:15"}, {-1, "Error"}};
  for (const auto& c : seconds) EXPECT_EQ(SecToMinSec(c.seconds), c.text) << c.seconds;
  const struct {
    std::int32_t ms;
    const char* text;
  } milliseconds[] = {{0, "00:00"},       {499, "00:00"},  {500, "00:00"},  {501, "00:01"},
                      {1500, "00:02"},    {2500, "00:02"}, {3500, "00:04"}, {65400, "01:05"},
                      {6005000, "100:05"}, {-1, "Error"}};
  for (const auto& c : milliseconds) EXPECT_EQ(MsToMinSec(c.ms), c.text) << c.ms;
}

const std::string kMonitorHead =
    "<HTML><head><title>Tarvel by brakenfold</title><meta http-equiv=\"refresh\" content=\"1; url=/a?act=monitor\">"
    "</head><BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\" LINK=\"#0000FF\" ALINK=\"#0000FF\" VLINK=\"#0080FF\"><font "
    "face=\"Arial, Helvetica, sans-serif\">";
const std::string kMonitorFooter =
    "<h5 align=\"center\"><a href=\"http://tarvel.example/\" target=\"_blank\">Tarvel v2.1 by brakenfold</a>"
    "</h5>";
const std::string kAdminHeader =
    "<a href=\"/\">-HOME-</a><br><a href=\"/a?act=prev\">-PREV-</a>&nbsp;<a href=\"/a?act=play\">-PLAY-</a>&nbsp;"
    "<a href=\"/a?act=pause\">-PAUSE-</a>&nbsp;<a href=\"/a?act=next\">-NEXT-</a>";
const std::string kGuestHeader = "<a href=\"/\">-HOME-</a>";

std::string BuiltInMonitor(const std::string& time, const std::string& header, const std::string& kbps,
                           const std::string& title) {
  return "<table width=\"99%\" height=\"95%\" border=\"0\"><tr><td height=\"10\"><table width=\"100%\" "
         "border=\"0\"><tr valign=\"top\"><td width=\"25%\">" + time + "</td><td align=\"center\" width=\"25%\">" +
         header + "</td><td align=\"right\" width=\"25%\">" + kbps + "</td></tr></table></td></tr><tr><td "
         "align=\"center\" height=\"100%\"><font size=\"7\">" + title + "</font></td></tr><tr><td height=\"10\" "
         "align=\"center\" valign=\"bottom\"><!--COPYRIGHT--></td></tr></table>\r\n";
}

TEST_F(MonitorPageTest, TheMonitorFromTheBuiltInTemplate) {
  ReplaceUsers(kUsers);
  // Stopped, at an entry whose title needs escaping; a guest gets the HOME link alone.
  Send(platform::kWmUser, 1, IPC_SETPLAYLISTPOS);
  Browser guest = NewBrowser(port);
  test::HttpReply reply = guest.Get("/a?act=monitor");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, kMonitorHead +
                            BuiltInMonitor("Stopped / 03:00", kGuestHeader, "0kbps",
                                           "AC/DC - Back &lt;in&gt; Black &amp; Blue") +
                            kMonitorFooter + kClosingTags);

  Browser admin = LoggedIn("ann", "secret");
  Send(platform::kWmUser, 0, IPC_SETPLAYLISTPOS);
  admin.Get("/a?act=play");
  player->now_ms += 65400;
  EXPECT_EQ(admin.Get("/a?act=monitor").body,
            kMonitorHead + BuiltInMonitor("01:05 / 04:05", kAdminHeader, "128kbps", "Queen - Bicycle Race") +
                kMonitorFooter + kClosingTags);

  // A track whose length the player does not know, more than 100 minutes in.
  admin.Get("/a?jt=2");
  player->now_ms += 6005000;
  EXPECT_EQ(guest.Get("/a?act=monitor").body,
            kMonitorHead + BuiltInMonitor("100:05 / Error", kGuestHeader, "128kbps", "Stream") + kMonitorFooter +
                kClosingTags);
}

TEST_F(MonitorPageTest, TheMonitorFromATemplateFile) {
  Browser admin = NewBrowser(port);
  admin.Get("/a?act=play");
  player->now_ms += 65400;
  const std::string time = "01:05 / 04:05";

  // LF line ends go out as CR LF; the owner's HTML stays as it is, tags match in any case.
  const std::string split_template =
      "<p class=\"a&amp;b\"><!--Artist--></p>\n<p><!--TRACK-->|<!--tracknum-->|<!--YEAR-->|<!--GENRE-->|"
      "<!--ALBUM--></p>\n<p><!--Header--> <!--TRACK_KBPS--> <!--track_timedisplay--> <!--COPYRIGHT--></p>\n";
  const struct {
    std::string format;  // the player's title format; empty leaves the split tags unfilled
    std::string file;
    std::string page;
  } cases[] = {
      {"%1 - %2", split_template,
       "<p class=\"a&amp;b\">Queen</p>\r\n<p>Bicycle Race||||</p>\r\n<p>" + kAdminHeader + " 128kbps " + time +
           " <!--COPYRIGHT--></p>\r\n"},
      {"", split_template,
       "<p class=\"a&amp;b\"><!--Artist--></p>\r\n<p><!--TRACK-->|<!--tracknum-->|<!--YEAR-->|<!--GENRE-->|"
       "<!--ALBUM--></p>\r\n<p>" + kAdminHeader + " 128kbps " + time + " <!--COPYRIGHT--></p>\r\n"},
      // The title tag in lower case does not count as the title tag: the split fills in, the tag stays.
      {"%1 - %2", "<!--track_title--> <!--ARTIST-->\r\n", "<!--track_title--> Queen\r\n"},
      // In capitals it takes the whole title, and the split tags stay.
      {"%1 - %2", "<!--TRACK_TITLE--> <!--ARTIST--> <!--Track_Title-->", "Queen - Bicycle Race <!--ARTIST--> "
                                                                         "Queen - Bicycle Race\r\n"},
      {"%2 (%1)", "<!--ARTIST-->/<!--TRACK-->\r\n", "/\r\n"},  // a title that does not follow the format
  };
  for (const auto& c : cases) {
    WriteFormat(c.format);
    Write(folder + "Tarvel_mon.htm", c.file);
    EXPECT_EQ(admin.Get("/a?act=monitor").body, kMonitorHead + c.page + kMonitorFooter + kClosingTags) << c.file;
  }

  // The split parts are escaped as the title is.
  WriteFormat("%1 - %2");
  Write(folder + "Tarvel_mon.htm", "<!--ARTIST-->|<!--TRACK-->");
  admin.Get("/a?jt=1");
  EXPECT_EQ(admin.Get("/a?act=monitor").body,
            kMonitorHead + "AC/DC|Back &lt;in&gt; Black &amp; Blue\r\n" + kMonitorFooter + kClosingTags);

  // Removing the file brings the built-in template back on the next page.
  std::filesystem::remove(test::native(folder + "Tarvel_mon.htm"));
  EXPECT_NE(admin.Get("/a?act=monitor").body.find("<font size=\"7\">AC/DC - Back &lt;in&gt;"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::plugin
