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
    ReplaceUsers({"ann secret (ADMIN)", "bob pw (USER)", "alice wonder (USER)"});
  }

  std::string Menu(const std::string& session, const std::string& query = "") {
    UserSessions->AddSession(MakeRequest(session, "/", query));
    std::string page = "left over";
    HomeMenu(ContextOf(session), page);
    return page;
  }

  void SetSetting(void (*change)(TSettingsValues&)) {
    TSettingsValues values = Settings();
    change(values);
    ReplaceSettings(values);
  }

  void WriteMessage(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(test::native(folder + "Messages\\"));
    WriteFile(folder + "Messages\\" + name + ".txt", text);
  }

  void WriteManual(const std::string& level_name) {
    std::filesystem::create_directories(test::native(folder + "Manuals\\"));
    WriteFile(folder + "Manuals\\Tarvel - User Manual (" + level_name + ").chm", "manual");
  }
};

TEST_F(PageFrameTest, TheThreeHeads) {
  std::string page = "left over";
  PageHead(page);
  EXPECT_EQ(page, kPlainHead);

  RefreshHomeHead(1, page);
  EXPECT_EQ(page, kRefreshHomeHead);

  RefreshBackHead(0, page);
  EXPECT_EQ(page, BackHead(0));
  // The script waits as long as the refresh that current browsers refuse.
  RefreshBackHead(10, page);
  EXPECT_EQ(page, BackHead(10));
  RefreshBackHead(-2, page);
  EXPECT_EQ(page, BackHead(-2));
}

TEST_F(PageFrameTest, TheHeadsTakeTheColoursAndFontOfTheSettingsEscaped) {
  SetSetting([](TSettingsValues& v) {
    v.BGColour = "#000000";
    v.TextColour = "#FFFFFF";
    v.LinkColour = "#00FF00";
    v.VLinkColour = "#FF0000";
    v.Font = "Verdana\"><script>";
  });
  std::string page;
  PageHead(page);
  EXPECT_EQ(page, "<HTML>" + Fragment("title") + "<BODY BGCOLOR=\"#000000\" TEXT=\"#FFFFFF\" LINK=\"#00FF00\" "
                  "ALINK=\"#00FF00\" VLINK=\"#FF0000\"><font face=\"Verdana&quot;&gt;&lt;script&gt;\">" +
                      Fragment("banner"));
}

TEST_F(PageFrameTest, TheMenuOfEachLevel) {
  EXPECT_EQ(Menu("guest"), kPlainHead + kHome + kGuestLinks + kEveryLevel);
  EXPECT_EQ(Menu("user", "uname=bob&pword=pw"), kPlainHead + kHome + Bold("bob") + kLogout + kEveryLevel + kShow + Latest(20));
  EXPECT_EQ(Menu("admin", "uname=ann&pword=secret"),
            kPlainHead + kHome + Bold("ann") + kLogout + kAdminLinks + kEveryLevel + kShow + Latest(20) + Random(10));
}

TEST_F(PageFrameTest, LatestAndRandomLinksOnlyForCountsAboveZero) {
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

  EXPECT_EQ(Menu("guest"), kPlainHead + kHome + kGuestLinks + kEveryLevel) << "downloads are off";
  SetSetting([](TSettingsValues& v) { v.EnableDownloads = true; });
  EXPECT_EQ(Menu("guest"), kPlainHead + kHome + guest_help + kGuestLinks + kEveryLevel);
  EXPECT_EQ(HelpLink(ContextOf("guest")), guest_help);
  EXPECT_EQ(HelpLink(PageContextOf(*form, MakeRequest("admin", "/", "uname=ann&pword=secret"))), guest_help) << "no entry yet: a guest";
  Menu("admin", "uname=ann&pword=secret");
  EXPECT_EQ(HelpLink(ContextOf("admin")), admin_help);
  Menu("user", "uname=bob&pword=pw");
  EXPECT_EQ(HelpLink(ContextOf("user")), "") << "no manual for users";

  EXPECT_TRUE(ManualExists(kLevelGuest));
  EXPECT_FALSE(ManualExists(kLevelUser));
  EXPECT_FALSE(ManualExists(3));
  EXPECT_EQ(ManualPath(ContextOf("user")), folder + "Manuals\\Tarvel - User Manual (User).chm");
  EXPECT_EQ(ManualPath(ContextOf("admin")), folder + "Manuals\\Tarvel - User Manual (Admin).chm");
  EXPECT_EQ(ManualPath(ContextOf("guest")), folder + "Manuals\\Tarvel - User Manual (Guest).chm");
  EXPECT_EQ(ManualFile(-1), "");
}

TEST_F(PageFrameTest, MessagesStandUnderTheBannerWithCrLfLineEnds) {
  WriteMessage("anonymous", "<p>Welcome</p>\nline two");
  WriteMessage("alice", "<i>for Alice</i>\r");
  EXPECT_EQ(MessageText("anonymous"), "<p>Welcome</p>\r\nline two\r\n");
  EXPECT_EQ(Menu("guest"), kPlainHead + "<p>Welcome</p>\r\nline two\r\n" + kHome + kGuestLinks + kEveryLevel);
  EXPECT_EQ(Menu("alice", "uname=alice&pword=wonder"),
            kPlainHead + "<i>for Alice</i>\r\n" + kHome + Bold("alice") + kLogout + kEveryLevel + kShow + Latest(20));
  WriteMessage("empty", "");
  EXPECT_EQ(MessageText("empty"), "");
  EXPECT_EQ(MessageText("nobody"), "");
}

TEST_F(PageFrameTest, AGuestSendingANameSeesTheAnonymousMessage) {
  WriteMessage("anonymous", "for guests");
  WriteMessage("alice", "for Alice");
  const std::string page = Menu("pretender", "uname=alice&pword=wrong");
  EXPECT_EQ(page, kPlainHead + "for guests\r\n" + kHome + kGuestLinks + kEveryLevel);
  // Without users nobody needs a password, so the name sent is the name that counts.
  ReplaceUsers({});
  EXPECT_EQ(Menu("pretender").find("for Alice\r\n"), kPlainHead.size());
}

TEST_F(PageFrameTest, OnlyPlainFileNamesHaveMessages) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"alice", true},     {"Bob Smith", true}, {"a.b", true},     {"..", true},      {"", false},
      {"a\\b", false},     {"a/b", false},      {"c:x", false},    {"a*", false},     {"a?", false},
      {"a\"b", false},     {"a<b", false},      {"a>b", false},    {"a|b", false},    {"tab\there", false},
      {"CON", false},      {"con.x", false},    {"Lpt1", false},   {"COM9", false},   {"COM10", true},
      {"console", true},   {"NUL", false},      {"aux", false},    {"PRN", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
  EXPECT_EQ(MessageText("con"), "");
  EXPECT_EQ(MessageText("..\\Tarvel"), "");
}

TEST_F(PageFrameTest, RefusalAndBuildingTexts) {
  std::string text = "menu";
  UnauthorisedText(text);
  EXPECT_EQ(text, "menu" + kUnauthorised);

  std::string page;
  BuildingPage(ContextOf(""), page);
  EXPECT_EQ(page, Building(0));
  form->FoundCount = 42;
  BuildingPage(ContextOf(""), page);
  EXPECT_EQ(page, Building(42));
}

}  // namespace
}  // namespace tarvel::plugin
