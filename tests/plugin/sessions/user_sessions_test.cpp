#include "plugin/sessions/user_sessions.h"

#include <thread>

#include <gtest/gtest.h>

#include "plugin/settings/settings.h"
#include "plugin_fixture.h"

namespace tarvel::plugin {
namespace {

using testing::MakePost;
using testing::MakeRequest;

class UserSessionsTest : public ::testing::Test {
 protected:
  void TearDown() override { ReplaceUsers({}); }

  // The session's job, asked for by a zip request; the test runs it as the player's thread would.
  std::shared_ptr<const TZipJob> AddJob(const std::string& session_id) {
    std::shared_ptr<const TZipJob> job = std::make_shared<const TZipJob>(TZipJob{"Best", "Z:\\Best\\"});
    EXPECT_EQ(archives.Add(session_id, job), TZipAdded::Added);
    return job;
  }
  void RunJobs() {
    while (const std::shared_ptr<const TZipJob> job = archives.StartNextJob()) archives.EndJob(job, true);
  }

  TAlbumArchives archives;  // declared first: the sessions of a test tell it when they end
  // Every look at its clock finds minutes gone: no failures here come close enough to slow a log-in.
  std::chrono::steady_clock::time_point clock;
  TLoginThrottle throttle{[this] { return clock += std::chrono::minutes(2); }};
};

const TUsersList kUsers = {
    "ann secret (ADMIN)",   "bob pw (USER)",      "carol two words (USER)", "dave same (ADMIN)",
    "dave same (USER)",     "erin pw (GUEST)",    "frank pw(USER)",         "gina  (USER)",
    "hugo pw (admin)",      "solo",
};

TEST_F(UserSessionsTest, LevelsFollowTheExactFieldsOfAUsersLine) {
  ReplaceUsers(kUsers);
  const struct {
    const char* name;
    const char* password;
    std::int32_t level;
  } cases[] = {
      {"ann", "secret", kLevelAdmin},       {"bob", "pw", kLevelUser},
      {"carol", "two words", kLevelUser},   {"dave", "same", kLevelAdmin},  // listed as both: admin
      {"an", "secret", kLevelGuest},        {"annie", "secret", kLevelGuest},
      {"ann", "secre", kLevelGuest},        {"ann", "secrets", kLevelGuest},
      {"Ann", "secret", kLevelGuest},       {"ann", "SECRET", kLevelGuest},
      {"carol", "two", kLevelGuest},        {"erin", "pw", kLevelGuest},  // no such tag
      {"hugo", "pw", kLevelGuest},          {"frank", "pw(USER)", kLevelGuest},  // one blank only
      {"gina", "", kLevelGuest},            {"", "", kLevelGuest},
      {"solo", "", kLevelGuest},            {"bob", "pw ", kLevelGuest},
  };
  for (const auto& c : cases) EXPECT_EQ(GetLevel(c.name, c.password), c.level) << c.name << "/" << c.password;
  EXPECT_TRUE(IsAdmin("dave", "same"));
  EXPECT_TRUE(IsUser("dave", "same"));
  EXPECT_FALSE(IsAdmin("bob", "pw"));
  EXPECT_FALSE(IsUser("ann", "secret"));
}

// Past 1 KiB a name or password is refused as a log-in; the name is kept cut, with "...".
TEST_F(UserSessionsTest, OverlongCredentialsAreRefusedAndTheNameIsCut) {
  ReplaceUsers({"ann secret (ADMIN)", std::string(1024, 'n') + " " + std::string(1024, 'p') + " (USER)"});
  // As long as a name can be: the whole form is the most that the server reads of a body, 1 MiB.
  const std::string long_name(1024 * 1024 - std::string("uname=&pword=secret").size(), 'x');
  const struct {
    std::string name;
    std::string password;
    std::string shown;
    std::int32_t level;
  } cases[] = {
      {long_name, "secret", "anonymous", kLevelGuest},
      {"ann", "secret" + std::string(1024, 's'), "anonymous", kLevelGuest},
      {std::string(1025, 'n'), std::string(1024, 'p'), "anonymous", kLevelGuest},
      // 1 KiB each is still a log-in.
      {std::string(1024, 'n'), std::string(1024, 'p'), std::string(1024, 'n'), kLevelUser},
      {"ann", "secret", "ann", kLevelAdmin},
  };
  for (const auto& c : cases) {
    const TUserSession first(MakePost("first", "/", "uname=" + c.name + "&pword=" + c.password), archives, throttle);
    EXPECT_EQ(first.View().DisplayName, c.shown) << c.name.size();
    EXPECT_EQ(first.SessionLevel(), c.level) << c.name.size();
    TUserSession later(MakeRequest("later"), archives, throttle);
    later.RefreshSession(MakePost("later", "/login", "uname=" + c.name + "&pword=" + c.password));
    EXPECT_EQ(later.View().DisplayName, c.shown) << c.name.size();
    EXPECT_EQ(later.SessionLevel(), c.level) << c.name.size();
  }
}

// Without users every log-in holds, so the cut name is what the pages and the log show.
TEST_F(UserSessionsTest, WithoutUsersAnOverlongNameIsShownCut) {
  const TUserSession first(MakePost("first", "/", "uname=" + std::string(1025, 'n') + "&pword=p"), archives, throttle);
  EXPECT_EQ(first.View().DisplayName, std::string(1024, 'n') + "...");
}

// A session goes by a name only while that name's log-in holds; any other is "anonymous", in the menu
// and in the log alike.
TEST_F(UserSessionsTest, ANameIsShownOnlyWhileItsLogInHolds) {
  ReplaceUsers(kUsers);
  const struct {
    const char* query;
    const char* shown;
  } cases[] = {
      {"uname=ann&pword=secret", "ann"}, {"uname=ann&pword=anything", "anonymous"},
      {"uname=ann", "anonymous"},        {"uname=erin&pword=pw", "anonymous"},
      {"uname=nobody&pword=x", "anonymous"},
  };
  for (const auto& c : cases) {
    TUserSession session(MakeRequest("s", "/", c.query), archives, throttle);
    EXPECT_EQ(session.View().DisplayName, c.shown) << c.query;
    EXPECT_EQ(session.RelistFrom(MakeRequest("s")).DisplayName, c.shown) << c.query;
  }
  TUserSession session(MakeRequest("s", "/", "uname=bob&pword=pw"), archives, throttle);
  ReplaceUsers({"ann secret (ADMIN)"});
  EXPECT_EQ(session.View().DisplayName, "anonymous") << "bob was taken off the list";
  ReplaceUsers({});
  EXPECT_EQ(session.View().DisplayName, "bob") << "without users every name holds";
}

TEST_F(UserSessionsTest, NoUsersMakesEverybodyAdministrator) {
  EXPECT_EQ(GetLevel("", ""), kLevelAdmin);
  EXPECT_EQ(GetLevel("anybody", "anything"), kLevelAdmin);
  TUserSession session(MakeRequest("s1"), archives, throttle);
  EXPECT_EQ(session.SessionLevel(), kLevelAdmin);
  EXPECT_EQ(session.View().DisplayName, "anonymous");
  session.ForgetCredentials();
  EXPECT_EQ(session.SessionLevel(), kLevelAdmin) << "without an entry too";
}

TEST_F(UserSessionsTest, RequestParamIgnoresCaseAndTakesTheFirst) {
  const platform::HttpRequest request = MakeRequest("s", "/", "UName=first&uname=second&pword=&x");
  EXPECT_EQ(RequestParam("uname", request), "first");
  EXPECT_EQ(RequestParam("PWORD", request), "");
  EXPECT_EQ(RequestParam("x", request), "");
  EXPECT_EQ(RequestParam("missing", request), "");
}

TEST_F(UserSessionsTest, TheFirstRequestFixesTheCredentials) {
  ReplaceUsers(kUsers);
  TUserSession session(MakeRequest("s1", "/", "uname=ann&pword=secret"), archives, throttle);
  EXPECT_EQ(session.SessionLevel(), kLevelAdmin);
  EXPECT_EQ(session.View().DisplayName, "ann");

  const TSessionView view = session.RelistFrom(MakeRequest("s1", "/", "uname=bob&pword=pw"));
  EXPECT_EQ(view.Level, kLevelAdmin) << "later requests change nothing";
  EXPECT_EQ(view.DisplayName, "ann");
  EXPECT_EQ(session.View().DisplayName, "ann");

  session.RefreshSession(MakeRequest("s1", "/login", "uname=bob&pword=pw"));
  EXPECT_EQ(session.SessionLevel(), kLevelUser);
  EXPECT_EQ(session.View().DisplayName, "bob");
  session.RefreshSession(MakeRequest("s1", "/login", ""));
  EXPECT_EQ(session.SessionLevel(), kLevelGuest);
  EXPECT_EQ(session.View().DisplayName, "anonymous");
}

// A log-out or a failed log-in forgets the credentials, and with them the zip job that the session
// waited for; the session's next request lists it again from its own credentials, as a first request
// does.
TEST_F(UserSessionsTest, ForgottenCredentialsAreListedAgainByTheNextRequest) {
  ReplaceUsers(kUsers);
  TUserSession session(MakeRequest("s1", "/", "uname=ann&pword=secret"), archives, throttle);
  AddJob("s1");
  ASSERT_TRUE(session.held());
  session.ForgetCredentials();
  EXPECT_EQ(session.SessionLevel(), kLevelGuest);
  EXPECT_EQ(session.View().DisplayName, "anonymous");
  EXPECT_FALSE(archives.HasJob("s1"));
  EXPECT_FALSE(session.held()) << "neither logged in nor waiting";
  session.RefreshSession(MakeRequest("s1", "/login", "uname=ann&pword=secret"));
  EXPECT_EQ(session.SessionLevel(), kLevelGuest) << "no entry to refresh";
  EXPECT_FALSE(session.held());
  const TSessionView view = session.RelistFrom(MakeRequest("s1", "/", "uname=bob&pword=pw"));
  EXPECT_EQ(view.Level, kLevelUser);
  EXPECT_EQ(view.DisplayName, "bob");
  EXPECT_TRUE(session.held());
  // Listed again: a later request lists nothing, and a log-in refreshes the entry.
  EXPECT_EQ(session.RelistFrom(MakeRequest("s1", "/", "uname=ann&pword=secret")).DisplayName, "bob");
  session.RefreshSession(MakeRequest("s1", "/login", "uname=ann&pword=secret"));
  EXPECT_EQ(session.View().DisplayName, "ann");
}

// What the pages, the log and the server's room-making read of a new entry: its session, the
// credentials of the request that made it, which hold at once.
TEST_F(UserSessionsTest, AnEntryRecordsItsSessionAndTheCredentialsOfItsFirstRequest) {
  platform::HttpRequest request = MakeRequest("abc", "/", "uname=bob&pword=pw");
  request.session_remote_host = "127.0.0.2";
  ReplaceUsers(kUsers);
  const TUserSession session(request, archives, throttle);
  EXPECT_EQ(session.SessionID, "abc");
  EXPECT_EQ(session.RemoteHost, "127.0.0.2");
  const TSessionView view = session.View();
  EXPECT_EQ(view.DisplayName, "bob");
  EXPECT_EQ(view.Level, kLevelUser) << "the password was kept with the name";
  EXPECT_TRUE(session.held()) << "listed and logged in";
  EXPECT_FALSE(archives.HasJob("abc"));
}

TEST_F(UserSessionsTest, AChangedUsersListCountsOnTheNextAsk) {
  ReplaceUsers(kUsers);
  const TUserSession session(MakeRequest("s1", "/", "uname=bob&pword=pw"), archives, throttle);
  ASSERT_EQ(session.SessionLevel(), kLevelUser);
  ReplaceUsers({"ann secret (ADMIN)"});
  EXPECT_EQ(session.SessionLevel(), kLevelGuest);
  ReplaceUsers({"bob pw (ADMIN)"});
  EXPECT_EQ(session.SessionLevel(), kLevelAdmin);
}

// Kept before others at the server's limit: logged in by credentials that a users line vouches for,
// or waiting for a zip. Without users nobody has credentials to show, so only the zip counts.
TEST_F(UserSessionsTest, ASessionIsHeldWhenLoggedInOrWaitingForItsZip) {
  const struct {
    bool users;
    const char* query;
    bool zip;
    bool held;
  } cases[] = {
      {true, "", false, false},
      {true, "uname=bob&pword=wrong", false, false},
      {true, "uname=bob&pword=pw", false, true},
      {true, "uname=ann&pword=secret", false, true},
      {true, "", true, true},
      {false, "", false, false},
      {false, "uname=anyone&pword=any", false, false},
      {false, "", true, true},
  };
  for (const auto& c : cases) {
    ReplaceUsers(c.users ? kUsers : TUsersList{});
    TUserSession session(MakeRequest("s", "/", c.query), archives, throttle);
    if (c.zip) AddJob("s");
    EXPECT_EQ(session.held(), c.held) << c.users << " " << c.query << " " << c.zip;
    RunJobs();
    EXPECT_EQ(session.held(), c.held) << c.users << " " << c.query << ": its ready page is still to come";
    TZipRecord record;
    EXPECT_EQ(archives.PassGate("s", record), c.zip ? TZipGate::Ready : TZipGate::None);
    EXPECT_EQ(session.held(), c.held && !c.zip) << c.users << " " << c.query;
    session.ForgetCredentials();
    EXPECT_FALSE(session.held()) << "without an entry";
  }
  // A user taken off the list no longer holds the session.
  ReplaceUsers(kUsers);
  const TUserSession session(MakeRequest("s", "/", "uname=bob&pword=pw"), archives, throttle);
  ReplaceUsers({"ann secret (ADMIN)"});
  EXPECT_FALSE(session.held());
}

// What a session was shown goes with it: once its record has gone (the session ended), its ready page
// and its right to the archive are forgotten, and its job runs on for nobody.
TEST_F(UserSessionsTest, AnEndedSessionLeavesNothingInTheArchives) {
  auto session = std::make_unique<TUserSession>(MakeRequest("s"), archives, throttle);
  AddJob("s");
  RunJobs();
  TZipRecord record;
  ASSERT_EQ(archives.PassGate("s", record), TZipGate::Ready);
  ASSERT_TRUE(archives.BeginDownload("s", "Best.zip"));
  archives.EndDownload("Best.zip", false);
  const std::shared_ptr<const TZipJob> waiting = AddJob("s");
  session.reset();
  EXPECT_FALSE(archives.HasJob("s"));
  EXPECT_FALSE(archives.BeginDownload("s", "Best.zip"));
  EXPECT_EQ(archives.StartNextJob(), waiting) << "it runs all the same";
}

TEST_F(UserSessionsTest, ManyThreadsAskOneSessionWhileTheUsersListIsReplaced) {
  ReplaceUsers(kUsers);
  TUserSession session(MakeRequest("s", "/", "uname=ann&pword=secret"), archives, throttle);
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&session] {
      for (int i = 0; i < kEach; ++i) {
        const TSessionView view = session.RelistFrom(MakeRequest("s"));
        EXPECT_TRUE(view.Level == kLevelAdmin || view.Level == kLevelGuest);  // the list may lack ann for a moment
        EXPECT_EQ(view.DisplayName, view.Level == kLevelAdmin ? "ann" : "anonymous") << "of one list";
        session.held();
      }
    });
  }
  for (int i = 0; i < 200; ++i) ReplaceUsers(i % 2 ? kUsers : TUsersList{"bob pw (USER)"});
  for (std::thread& thread : threads) thread.join();
  ReplaceUsers(kUsers);
  EXPECT_EQ(session.SessionLevel(), kLevelAdmin);
}

}  // namespace
}  // namespace tarvel::plugin
