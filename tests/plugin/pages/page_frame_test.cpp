/*
 * Tests the pieces that frame every page: the three heads, the home menu of each access level, the
 * help link, the messages under the banner, the refusal and building texts and the finish of a
 * command's page. The fixture seeds three users and lets a test open a session with a request
 * whose query may carry credentials. Each test then renders a piece from that session's snapshot
 * and compares it with fragments the fixture provides. Settings are changed by reading the whole
 * values, editing them and writing them back.
 */
#include "plugin/pages/page_frame.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers

class PageFrameTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    // Each entry is a name, a password and a level in parentheses; ann is the only administrator,
    // so the user-level tests log in as bob or alice.
    ReplaceUsers({"ann secret (ADMIN)", "bob pw (USER)", "alice wonder (USER)"});
  }

  // The menu of a session that began with a request of that query.
  std::string Menu(const std::string& session, const std::string& query = "") {
    // The query's uname and pword log the session in, as the user menus with the bolded name show;
    // an empty query leaves it a guest.
    Request(session, "/", query);
    return HomeMenu(SnapshotOf(session));
  }

  // A plain function pointer, so only lambdas without captures fit; fields the lambda leaves alone
  // keep their current values when the copy replaces the settings.
  void SetSetting(void (*change)(TSettingsValues&)) {
    TSettingsValues values = Settings();
    change(values);
    ReplaceSettings(values);
  }

  void WriteMessage(const std::string& name, const std::string& text) {
    // The path is built with backslashes and goes through test::native before the filesystem call
    // creates the folder.
    std::filesystem::create_directories(test::native(folder + "Messages\\"));
    WriteFile(folder + "Messages\\" + name + ".txt", text);
  }

  void WriteManual(const std::string& level_name) {
    std::filesystem::create_directories(test::native(folder + "Manuals\\"));
    WriteFile(folder + "Manuals\\Tarvel - User Manual (" + level_name + ").chm", "manual");
  }
};

TEST_F(PageFrameTest, TheThreeHeads) {
  const TPageSnapshot snapshot = SnapshotOf("s");
  EXPECT_EQ(PageHead(snapshot), kPlainHead);
  EXPECT_EQ(RefreshHomeHead(snapshot, 1), kRefreshHomeHead);
  // RefreshBackHead gives the same text as BackHead for zero, ten and a negative count alike.
  EXPECT_EQ(RefreshBackHead(snapshot, 0), BackHead(0));
  // The script waits as long as the refresh that current browsers refuse.
  EXPECT_EQ(RefreshBackHead(snapshot, 10), BackHead(10));
  EXPECT_EQ(RefreshBackHead(snapshot, -2), BackHead(-2));
}

TEST_F(PageFrameTest, TheHeadsTakeTheColoursAndFontOfTheSettingsEscaped) {
  SetSetting([](TSettingsValues& v) {
    v.BGColour = "#000000";
    v.TextColour = "#FFFFFF";
    v.LinkColour = "#00FF00";
    v.VLinkColour = "#FF0000";
    // The quote and angle brackets must come out as &quot;, &gt; and &lt; inside the face
    // attribute, while the colours pass unchanged.
    v.Font = "Verdana\"><script>";
  });
  const std::string page = PageHead(SnapshotOf("s"));
  EXPECT_EQ(page, "<HTML>" + Fragment("title") + "<BODY BGCOLOR=\"#000000\" TEXT=\"#FFFFFF\" LINK=\"#00FF00\" "
                  "ALINK=\"#00FF00\" VLINK=\"#FF0000\"><font face=\"Verdana&quot;&gt;&lt;script&gt;\">" +
                      Fragment("banner"));
}

TEST_F(PageFrameTest, TheMenuOfEachLevel) {
  EXPECT_EQ(Menu("guest"), kPlainHead + kHome + kGuestLinks + kEveryLevel);
  // The 20 and 10 are what the fixture's form and settings give before any test changes them; only
  // the administrator's menu has the random link.
  EXPECT_EQ(Menu("user", "uname=bob&pword=pw"), kPlainHead + kHome + Bold("bob") + kLogout + kEveryLevel + kShow + Latest(20));
  EXPECT_EQ(Menu("admin", "uname=ann&pword=secret"),
            kPlainHead + kHome + Bold("ann") + kLogout + kAdminLinks + kEveryLevel + kShow + Latest(20) + Random(10));
}

TEST_F(PageFrameTest, LatestAndRandomLinksOnlyForCountsAboveZero) {
  // A latest limit and MaxRandom of zero drop both links; with 5 and 3 the user's menu shows
  // Latest(5) and still no random link.
  form->SetLatestLimit(0);
  SetSetting([](TSettingsValues& v) { v.MaxRandom = 0; });
  EXPECT_EQ(Menu("admin", "uname=ann&pword=secret"),
            kPlainHead + kHome + Bold("ann") + kLogout + kAdminLinks + kEveryLevel + kShow);
  form->SetLatestLimit(5);
  SetSetting([](TSettingsValues& v) { v.MaxRandom = 3; });
  EXPECT_EQ(Menu("user", "uname=bob&pword=pw"), kPlainHead + kHome + Bold("bob") + kLogout + kEveryLevel + kShow + Latest(5));
}

TEST_F(PageFrameTest, WithoutUsersEveryoneHasTheAdministratorsMenuWithoutLogout) {
  ReplaceUsers({});
  // With no users the session is named anonymous, gets the administrator links, and a bare <br>
  // stands where the logout link would be.
  EXPECT_EQ(Menu("anyone"), kPlainHead + kHome + Bold("anonymous") + "<br>" + kAdminLinks + kEveryLevel + kShow +
                                Latest(20) + Random(10));
  // The name is the one the session sent, escaped.
  const std::string tagged = Menu("tagged", "uname=<b>x</b>");
  EXPECT_NE(tagged.find(Bold("&lt;b&gt;x&lt;/b&gt;")), std::string::npos);
  EXPECT_EQ(tagged.find("<b>x</b>"), std::string::npos);
}

TEST_F(PageFrameTest, TheHelpLinkNeedsDownloadsAndTheManualOfTheLevel) {
  WriteManual("Guest");
  WriteManual("Admin");
  const std::string guest_help =
      "&nbsp;&nbsp;&nbsp;<a href=\"/help/Tarvel%20-%20User%20Manual%20(Guest).chm\" target=\"_blank\">-HELP-</a>";
  const std::string admin_help =
      "&nbsp;&nbsp;&nbsp;<a href=\"/help/Tarvel%20-%20User%20Manual%20(Admin).chm\" target=\"_blank\">-HELP-</a>";

  // The manuals already exist, so their presence alone does not bring the help link.
  EXPECT_EQ(Menu("guest"), kPlainHead + kHome + kGuestLinks + kEveryLevel) << "downloads are off";
  SetSetting([](TSettingsValues& v) { v.EnableDownloads = true; });
  EXPECT_EQ(Menu("guest"), kPlainHead + kHome + guest_help + kGuestLinks + kEveryLevel);
  EXPECT_EQ(HelpLink(SnapshotOf("guest")), guest_help);
  // This session made no request, yet its snapshot still resolves to the guest level and its
  // manual.
  EXPECT_EQ(HelpLink(SnapshotOf("newcomer")), guest_help) << "no credentials sent: a guest";
  Menu("admin", "uname=ann&pword=secret");
  EXPECT_EQ(HelpLink(SnapshotOf("admin")), admin_help);
  Menu("user", "uname=bob&pword=pw");
  // No User manual was written, so the link is empty and the snapshot records that none exists.
  EXPECT_EQ(HelpLink(SnapshotOf("user")), "") << "no manual for users";
  EXPECT_FALSE(SnapshotOf("user").manual_exists);
}

TEST_F(PageFrameTest, MessagesStandUnderTheBannerWithCrLfLineEnds) {
  WriteMessage("anonymous", "<p>Welcome</p>\nline two");
  WriteMessage("alice", "<i>for Alice</i>\r");
  // A lone LF and a lone CR both become CRLF, and a CRLF is added after a last line that lacks
  // one.
  EXPECT_EQ(Menu("guest"), kPlainHead + "<p>Welcome</p>\r\nline two\r\n" + kHome + kGuestLinks + kEveryLevel);
  EXPECT_EQ(Menu("alice", "uname=alice&pword=wonder"),
            kPlainHead + "<i>for Alice</i>\r\n" + kHome + Bold("alice") + kLogout + kEveryLevel + kShow + Latest(20));
}

TEST_F(PageFrameTest, AGuestSendingANameSeesTheAnonymousMessage) {
  WriteMessage("anonymous", "for guests");
  WriteMessage("alice", "for Alice");
  // A wrong password leaves the session a guest, so the anonymous message is shown, not alice's.
  const std::string page = Menu("pretender", "uname=alice&pword=wrong");
  EXPECT_EQ(page, kPlainHead + "for guests\r\n" + kHome + kGuestLinks + kEveryLevel);
  // Without users nobody needs a password, so the name sent is the name that counts.
  ReplaceUsers({});
  // The empty query sends no name, yet the session keeps the alice it sent before, so her message
  // comes right after the head.
  EXPECT_EQ(Menu("pretender").find("for Alice\r\n"), kPlainHead.size());
}

TEST_F(PageFrameTest, RefusalAndBuildingTexts) {
  EXPECT_EQ(UnauthorisedText(), kUnauthorised);
  // The refusal page is the session's menu followed by the unauthorised text.
  EXPECT_EQ(RefusalPage(SnapshotOf("guest")), Menu("guest") + kUnauthorised);
  EXPECT_EQ(BuildingPage(SnapshotOf("s")), Building(0));
  // The building page shows the state's FoundCount, 0 at first.
  state->FoundCount = 42;
  EXPECT_EQ(BuildingPage(SnapshotOf("s")), Building(42));
}

// The finish of a command's page: the count line over the snapshot's lists, the footer, the closing
// tags.
TEST_F(PageFrameTest, TheFinishOfAPage) {
  TPageSnapshot snapshot = SnapshotOf("s");
  snapshot.lists = BuildMediaLists({TFilePack::CreateFromDateTime("A.m3u", "C:\\A\\", 1, 0, 1.0),
                                    TFilePack::CreateFromDateTime("B.m3u", "C:\\B\\", 1, 0, 2.0)});
  // From the cases: the first flag adds the count line, a middle value of 1 turns the total 2 into
  // 1/2, and the last flag adds the footer.
  const struct {
    TPageFinish finish;
    std::string end;
  } cases[] = {
      {{true, 0, true}, CountLine("2") + kFooter + kClosingTags},
      {{true, 1, true}, CountLine("1/2") + kFooter + kClosingTags},
      {{false, 1, true}, kFooter + kClosingTags},
      {{false, 0, false}, kClosingTags},
  };
  // The text passed in is kept whole in front of what the finish adds.
  for (const auto& c : cases) EXPECT_EQ(FinishPage("page", snapshot, c.finish), "page" + c.end) << c.end;
}

}  // namespace
}  // namespace tarvel::plugin
