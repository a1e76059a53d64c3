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
      // A name that its log-in does not hold is shown as nobody's.
      {"uname=ann&pword=pw", false, "anonymous"}, {"uname=bob", false, "anonymous"},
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
  EXPECT_NE(browser.cookie, session) << "a log-in gets a new identifier";
  EXPECT_EQ(reply.header("Set-Cookie"), "IDHTTPSESSIONID=" + browser.cookie + "; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_EQ(browser.Get("/").body, AdminHome("ann"));

  reply = browser.Get("/a?act=logout");
  EXPECT_EQ(reply.body, GuestHome());
  reply = browser.Get("/");
  EXPECT_NE(browser.cookie, session) << "the server forgot the old session";
  EXPECT_EQ(reply.body, GuestHome());
}

// Whoever knew the session's identifier before its log-in (a neighbour behind the same address) gets
// nothing of the log-in with it; the old session's zip job and downloads end with it.
TEST_F(LoginTest, ALogInEndsTheSessionItWasMadeIn) {
  Browser browser = NewBrowser(port_ = StartServer());
  browser.Get("/");
  Browser neighbour = browser;  // knows the guest's identifier
  ASSERT_EQ(browser.Post("/login", "uname=bob&pword=pw").body, UserHome("bob"));
  EXPECT_NE(browser.cookie, neighbour.cookie);
  EXPECT_EQ(neighbour.Get("/").body, GuestHome());
  EXPECT_NE(neighbour.cookie, browser.cookie);
  EXPECT_EQ(browser.Get("/").body, UserHome("bob"));

  // What the session may download ends with it, as at a log-out.
  const std::string before = browser.cookie;
  std::shared_ptr<const TZipJob> job = std::make_shared<const TZipJob>(TZipJob{"Best", "Z:\\Best\\"});
  ASSERT_EQ(state->Archives.Add(before, job), TZipAdded::Added);
  ASSERT_EQ(state->Archives.StartNextJob(), job);
  state->Archives.EndJob(job, true);
  TZipRecord record;
  ASSERT_EQ(state->Archives.PassGate(before, record), TZipGate::Ready);
  ASSERT_TRUE(state->Archives.BeginDownload(before, "Best.zip"));
  state->Archives.EndDownload("Best.zip", false);
  ASSERT_EQ(browser.Post("/login", "uname=ann&pword=secret").body, AdminHome("ann"));
  EXPECT_NE(browser.cookie, before);
  EXPECT_FALSE(state->Archives.BeginDownload(before, "Best.zip"));

  // A failed log-in keeps the identifier: there is nothing to take over.
  const std::string kept = browser.cookie;
  EXPECT_EQ(browser.Post("/login", "uname=bob&pword=wrong").header("Set-Cookie"), "");
  EXPECT_EQ(browser.cookie, kept);
}

// From one address, the guesses past the fifth within a minute are answered as failed unchecked, the
// right password too, while another address logs in at once; once the wait is over the right password
// holds, and the count starts afresh.
TEST_F(LoginTest, FailedLogInsSlowTheirAddressOnly) {
  Browser guesser = NewBrowser(port_ = StartServer());
  guesser.local_address = "127.0.0.2";
  for (int guess = 0; guess < 10; ++guess)
    ASSERT_EQ(guesser.Post("/login", "uname=ann&pword=guess" + std::to_string(guess)).body, LoginAnswer(true));
  EXPECT_EQ(guesser.Post("/login", "uname=ann&pword=secret").body, LoginAnswer(true)) << "unchecked";
  // A session's first request that carries credentials is a log-in too.
  EXPECT_EQ(NewBrowser(port_).Get("/?uname=ann&pword=secret").body, AdminHome("ann"));
  Browser stranger = NewBrowser(port_);
  stranger.local_address = "127.0.0.2";
  EXPECT_EQ(stranger.Get("/?uname=ann&pword=secret").body, GuestHome());

  Browser other = NewBrowser(port_);
  EXPECT_EQ(other.Post("/login", "uname=ann&pword=secret").body, AdminHome("ann"));

  Advance(kLoginFirstWait);
  EXPECT_EQ(guesser.Post("/login", "uname=ann&pword=secret").body, AdminHome("ann"));
  for (int guess = 0; guess < kLoginFailuresAllowed - 1; ++guess)
    guesser.Post("/login", "uname=ann&pword=guess");
  EXPECT_EQ(guesser.Post("/login", "uname=ann&pword=secret").body, AdminHome("ann")) << "the success reset it";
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
