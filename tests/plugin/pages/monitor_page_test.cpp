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

const std::string kMonitorHead = Fragment("monitor_head");
const std::string kMonitorFooter = Fragment("monitor_footer");
const std::string kAdminHeader = Fragment("monitor_admin_header");
const std::string kGuestHeader = Fragment("monitor_guest_header");

std::string BuiltInMonitor(const std::string& time, const std::string& header, const std::string& kbps,
                           const std::string& title) {
  return Fragment("monitor_built_in", {{"TIME", time}, {"HEADER", header}, {"KBPS", kbps}, {"TITLE", title}});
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
