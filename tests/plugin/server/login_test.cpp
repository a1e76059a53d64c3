#include "plugin/server/login.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers

const std::string kLoginForm =
    "<form method=\"post\" action=\"/login\">&nbsp;&nbsp;&nbsp;<b>Username</b><br>&nbsp;&nbsp;&nbsp;<input "
    "type=text name=uname width=100><br>&nbsp;&nbsp;&nbsp;<b>Password</b><br>&nbsp;&nbsp;&nbsp;<input "
    "type=password name=pword width=100><br><br>&nbsp;&nbsp;&nbsp;<input type=submit value=\"Submit\"></form>"
    "<form method=url action=\"/\">&nbsp;&nbsp;&nbsp;<input type=submit value=\"Cancel\"></form><br>";
const std::string kLoginError = "<h2>Incorrect username or password.</h2>Please try again<br>";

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

TEST_F(LoginTest, TheLoginPageWithAndWithoutItsError) {
  WriteMessage("anonymous", "hello");
  UserSessions->AddSession(MakeRequest("s"));
  std::string page = "left over";
  LoginPage(MakeRequest("s"), false, page);
  EXPECT_EQ(page, kPlainHead + "hello\r\n" + kLoginForm);
  LoginPage(MakeRequest("s"), true, page);
  EXPECT_EQ(page, kPlainHead + "hello\r\n" + kLoginError + kLoginForm);
}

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
    UserSessions->AddSession(MakeRequest("s"));
    EXPECT_EQ(CheckLogin(MakeRequest("s", "/login", c.params)), c.logged_in) << c.params;
    EXPECT_EQ(UserSessions->DisplayName("s"), c.display_name) << c.params;
  }
  EXPECT_FALSE(CheckLogin(MakeRequest("no-entry", "/login", "uname=ann&pword=secret")));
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
  EXPECT_EQ(UserSessions->DisplayName(session), "anonymous");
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
