#include "plugin/server/login.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers

const std::string kLoginForm = Fragment("login_form");
const std::string kLoginError = Fragment("login_error");

const TUsersList kUsers = {"ann secret (ADMIN)", "bob pw (USER)"};

class LoginTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    ReplaceUsers(kUsers);
  }

  void WriteMessage(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(test::native(folder + "Messages\\"));
    WriteFile(folder + "Messages\\" + name + ".txt", text);
  }

  std::string GuestHome() { return kPlainHead + kHome + kGuestLinks + kEveryLevel + CountLine("0") + kFooter + kClosingTags; }
  std::string AdminHome(const std::string& name, const std::string& logout = kLogout) {
    return kPlainHead + kHome + Bold(name) + logout + kAdminLinks + kEveryLevel + kShow + Latest(20) + Random(10) +
           CountLine("0") + kFooter + kClosingTags;
  }
  std::string UserHome(const std::string& name) {
    return kPlainHead + kHome + Bold(name) + kLogout + kEveryLevel + kShow + Latest(20) + CountLine("0") + kFooter +
           kClosingTags;
  }
  std::string LoginAnswer(bool with_error, const std::string& message = "") {
    return kPlainHead + message + (with_error ? kLoginError : "") + kLoginForm + kFooter + kClosingTags;
  }

  unsigned short port_ = 0;
};

TEST_F(LoginTest, CheckLoginTakesTheRequestsCredentials) {
  const struct {
    const char* params;
    bool logged_in;
    const char* display_name;
  } cases[] = {
      {"uname=ann&pword=secret", true, "ann"}, {"uname=bob&pword=pw", true, "bob"},
      {"uname=ann&pword=pw", false, "ann"},    {"uname=bob", false, "bob"},
      {"", false, "anonymous"},
  };
  for (const auto& c : cases) {
    TUserSession& session = Session("s");
    EXPECT_EQ(CheckLogin(session, MakeRequest("s", "/login", c.params)), c.logged_in) << c.params;
    EXPECT_EQ(session.View().DisplayName, c.display_name) << c.params;
  }
  // Without an entry (a log-out or a failed log-in removed it) there is nothing to log in.
  TUserSession& removed = Session("removed");
  removed.ForgetCredentials();
  EXPECT_FALSE(CheckLogin(removed, MakeRequest("removed", "/login", "uname=ann&pword=secret")));
}

TEST_F(LoginTest, LogInThroughTheFormAndOutAgain) {
  Browser browser = NewBrowser(port_ = StartServer());
  EXPECT_EQ(browser.Get("/").body, GuestHome());
  EXPECT_EQ(browser.Get("/a?act=login").body, LoginAnswer(false));

  const std::string session = browser.cookie;
  test::HttpReply reply = browser.Post("/login", "uname=ann&pword=secret");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, AdminHome("ann"));
  EXPECT_EQ(browser.cookie, session) << "the session stays";
  EXPECT_EQ(browser.Get("/").body, AdminHome("ann"));

  reply = browser.Get("/a?act=logout");
  EXPECT_EQ(reply.body, GuestHome());
  reply = browser.Get("/");
  EXPECT_NE(browser.cookie, session) << "the server forgot the old session";
  EXPECT_EQ(reply.body, GuestHome());
}

TEST_F(LoginTest, ALogInByQueryWithThePathInCapitals) {
  Browser browser = NewBrowser(port_ = StartServer());
  browser.Get("/");
  EXPECT_EQ(browser.Get("/LOGIN?uname=bob&pword=pw").body, UserHome("bob"));
}

TEST_F(LoginTest, AWrongPasswordLogsTheSessionOut) {
  WriteMessage("anonymous", "for guests");
  WriteMessage("ann", "for Ann");
  Browser browser = NewBrowser(port_ = StartServer());
  browser.Get("/");
  ASSERT_EQ(browser.Post("/login", "uname=ann&pword=secret").body.find(kPlainHead + "for Ann\r\n"), 0u);

  // The page after a failed attempt is that of a session without entry: the guests' message.
  EXPECT_EQ(browser.Post("/login", "uname=ann&pword=wrong").body, LoginAnswer(true, "for guests\r\n"));
  EXPECT_EQ(browser.Get("/").body.find(kGuestLinks), kPlainHead.size() + std::string("for guests\r\n").size() + kHome.size());
}

TEST_F(LoginTest, AGuestLoggingOutGetsANewServerSession) {
  Browser browser = NewBrowser(port_ = StartServer());
  browser.Get("/");
  const std::string session = browser.cookie;
  EXPECT_EQ(browser.Get("/a?act=logout").body, GuestHome());
  browser.Get("/");
  EXPECT_NE(browser.cookie, session);
}

TEST_F(LoginTest, WithoutUsersEveryLogInSucceedsAndLogOutKeepsTheAdministratorsPage) {
  ReplaceUsers({});
  Browser browser = NewBrowser(port_ = StartServer());
  browser.Get("/");
  EXPECT_EQ(browser.Post("/login", "uname=zoe&pword=").body, AdminHome("zoe", "<br>"));
  EXPECT_EQ(browser.Post("/login", "").body, AdminHome("anonymous", "<br>"));
  EXPECT_EQ(browser.Get("/a?act=logout").body, AdminHome("anonymous", "<br>"));
}

}  // namespace
}  // namespace tarvel::plugin
