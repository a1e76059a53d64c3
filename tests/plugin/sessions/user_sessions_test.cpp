#include "plugin/sessions/user_sessions.h"

#include <ctime>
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
      {long_name, "secret", std::string(1024, 'x') + "...", kLevelGuest},
      {"ann", "secret" + std::string(1024, 's'), "ann", kLevelGuest},
      {std::string(1025, 'n'), std::string(1024, 'p'), std::string(1024, 'n') + "...", kLevelGuest},
      // 1 KiB each is still a log-in.
      {std::string(1024, 'n'), std::string(1024, 'p'), std::string(1024, 'n'), kLevelUser},
      {"ann", "secret", "ann", kLevelAdmin},
  };
  int n = 0;
  for (const auto& c : cases) {
    TUserSessions sessions;
    const std::string first = "first" + std::to_string(n), later = "later" + std::to_string(n++);
    sessions.AddSession(MakePost(first, "/", "uname=" + c.name + "&pword=" + c.password));
    EXPECT_EQ(sessions.DisplayName(first), c.shown) << c.name.size();
    EXPECT_EQ(sessions.SessionLevel(first), c.level) << c.name.size();
    sessions.AddSession(MakeRequest(later));
    sessions.RefreshSession(MakePost(later, "/login", "uname=" + c.name + "&pword=" + c.password));
    EXPECT_EQ(sessions.DisplayName(later), c.shown) << c.name.size();
    EXPECT_EQ(sessions.SessionLevel(later), c.level) << c.name.size();
  }
}

TEST_F(UserSessionsTest, NoUsersMakesEverybodyAdministrator) {
  EXPECT_EQ(GetLevel("", ""), kLevelAdmin);
  EXPECT_EQ(GetLevel("anybody", "anything"), kLevelAdmin);
  TUserSessions sessions;
  EXPECT_EQ(sessions.SessionLevel("no-entry"), kLevelAdmin);
  sessions.AddSession(MakeRequest("s1"));
  EXPECT_EQ(sessions.SessionLevel("s1"), kLevelAdmin);
  EXPECT_EQ(sessions.DisplayName("s1"), "anonymous");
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
  TUserSessions sessions;
  EXPECT_TRUE(sessions.AddSession(MakeRequest("s1", "/", "uname=ann&pword=secret")));
  EXPECT_EQ(sessions.SessionLevel("s1"), kLevelAdmin);
  EXPECT_EQ(sessions.DisplayName("s1"), "ann");

  EXPECT_FALSE(sessions.AddSession(MakeRequest("s1", "/", "uname=bob&pword=pw")));
  EXPECT_FALSE(sessions.AddSession(MakeRequest("S1")));  // keys compare without regard to case
  EXPECT_EQ(sessions.SessionLevel("s1"), kLevelAdmin);
  EXPECT_EQ(sessions.DisplayName("s1"), "ann");
  EXPECT_EQ(sessions.Count(), 1u);

  sessions.RefreshSession(MakeRequest("s1", "/login", "uname=bob&pword=pw"));
  EXPECT_EQ(sessions.SessionLevel("s1"), kLevelUser);
  EXPECT_EQ(sessions.DisplayName("s1"), "bob");
  sessions.RefreshSession(MakeRequest("s1", "/login", ""));
  EXPECT_EQ(sessions.SessionLevel("s1"), kLevelGuest);
  EXPECT_EQ(sessions.DisplayName("s1"), "anonymous");
}

TEST_F(UserSessionsTest, AnEntryRecordsItsSessionAndWhenItWasMade) {
  platform::HttpRequest request = MakeRequest("abc", "/", "uname=bob&pword=pw");
  request.session_remote_host = "127.0.0.2";
  ReplaceUsers(kUsers);
  const TUserSession entry(request);
  EXPECT_EQ(entry.SessionID, "abc");
  EXPECT_EQ(entry.RemoteHost, "127.0.0.2");
  EXPECT_EQ(entry.UserName, "bob");
  EXPECT_EQ(entry.Password, "pw");
  EXPECT_EQ(entry.Level, kLevelUser);
  EXPECT_FALSE(entry.HasZip());
  // Days since 30 December 1899 in local time: within a day of the UTC count.
  const double utc_days = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
  EXPECT_NEAR(entry.Created, utc_days, 1.0);
}

TEST_F(UserSessionsTest, AChangedUsersListCountsOnTheNextAsk) {
  ReplaceUsers(kUsers);
  TUserSessions sessions;
  sessions.AddSession(MakeRequest("s1", "/", "uname=bob&pword=pw"));
  ASSERT_EQ(sessions.SessionLevel("s1"), kLevelUser);
  ReplaceUsers({"ann secret (ADMIN)"});
  EXPECT_EQ(sessions.SessionLevel("s1"), kLevelGuest);
  ReplaceUsers({"bob pw (ADMIN)"});
  EXPECT_EQ(sessions.SessionLevel("s1"), kLevelAdmin);
}

TEST_F(UserSessionsTest, SessionsWithoutEntryGetEmptyAnswers) {
  ReplaceUsers(kUsers);
  TUserSessions sessions;
  sessions.RemoveSession("none");
  sessions.RefreshSession(MakeRequest("none", "/login", "uname=ann&pword=secret"));
  sessions.SetZip("none", {"Best", "Best.zip", ""});
  sessions.ClearZip("none");
  EXPECT_EQ(sessions.Count(), 0u);
  EXPECT_EQ(sessions.SessionLevel("none"), kLevelGuest);
  EXPECT_EQ(sessions.DisplayName("none"), "anonymous");
  EXPECT_FALSE(sessions.ZipPending("none"));
  const TZipRecord record = sessions.GetZip("none");
  EXPECT_TRUE(record.AlbumName.empty() && record.ZipFile.empty() && record.SizeText.empty());

  sessions.AddSession(MakeRequest("s1", "/", "uname=ann&pword=secret"));
  sessions.RemoveSession("S1");
  EXPECT_EQ(sessions.Count(), 0u);
  EXPECT_EQ(sessions.DisplayName("s1"), "anonymous");
}

TEST_F(UserSessionsTest, AZipJobIsPendingOnlyWithAnAlbumName) {
  TUserSessions sessions;
  sessions.AddSession(MakeRequest("s1"));
  sessions.SetZip("s1", {"", "Best.zip", "1 MB"});
  EXPECT_FALSE(sessions.ZipPending("s1"));
  sessions.SetZip("s1", {"Best", "Best.zip", ""});
  EXPECT_TRUE(sessions.ZipPending("s1"));
  const TZipRecord copy = sessions.GetZip("s1");
  EXPECT_EQ(copy.AlbumName, "Best");
  EXPECT_EQ(copy.ZipFile, "Best.zip");
  sessions.ClearZip("s1");
  EXPECT_FALSE(sessions.ZipPending("s1"));
  EXPECT_TRUE(sessions.GetZip("s1").ZipFile.empty());
}

TEST_F(UserSessionsTest, AnEndedServerSessionTakesItsEntryUnlessAZipWaits) {
  TUserSessions sessions;
  sessions.AddSession(MakeRequest("plain"));
  sessions.AddSession(MakeRequest("zipping"));
  sessions.SetZip("zipping", {"Best", "Best.zip", ""});
  sessions.SessionEnded("PLAIN");
  sessions.SessionEnded("zipping");
  sessions.SessionEnded("unknown");
  EXPECT_EQ(sessions.Count(), 1u);
  EXPECT_TRUE(sessions.ZipPending("zipping"));
}

TEST_F(UserSessionsTest, AnEntryKeptForItsZipJobGoesWhenTheJobEnds) {
  TUserSessions sessions;
  sessions.AddSession(MakeRequest("zipping"));
  sessions.AddSession(MakeRequest("live"));
  sessions.SetZip("zipping", {"Best", "Best.zip", ""});
  sessions.SetZip("live", {"Hits", "Hits.zip", ""});
  EXPECT_TRUE(sessions.SessionEnded("zipping"));
  EXPECT_FALSE(sessions.SessionEnded("unknown"));
  sessions.ZipJobEnded("zipping");
  sessions.ZipJobEnded("live");  // its browser still comes back for the ready page
  EXPECT_EQ(sessions.Count(), 1u);
  EXPECT_TRUE(sessions.ZipPending("live"));
  EXPECT_FALSE(sessions.ZipPending("zipping"));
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
    TUserSessions sessions;
    sessions.AddSession(MakeRequest("s", "/", c.query));
    if (c.zip) sessions.SetZip("s", {"Best", "Best.zip", ""});
    EXPECT_EQ(sessions.HoldsSession("s"), c.held) << c.users << " " << c.query << " " << c.zip;
    sessions.ClearZip("s");
    EXPECT_EQ(sessions.HoldsSession("s"), c.held && !c.zip) << c.users << " " << c.query;
    EXPECT_FALSE(sessions.HoldsSession("other"));
  }
  // A user taken off the list no longer holds the session.
  ReplaceUsers(kUsers);
  TUserSessions sessions;
  sessions.AddSession(MakeRequest("s", "/", "uname=bob&pword=pw"));
  ReplaceUsers({"ann secret (ADMIN)"});
  EXPECT_FALSE(sessions.HoldsSession("s"));
}

TEST_F(UserSessionsTest, AnArchiveIsForTheSessionsShownItsLinkUntilOneTakesIt) {
  TUserSessions sessions;
  for (const char* id : {"one", "two", "three", "other"}) sessions.AddSession(MakeRequest(id));
  sessions.AllowDownload("one", "Best.zip", 1);
  sessions.AllowDownload("two", "Best.zip", 2);
  sessions.AllowDownload("two", "Hits.zip", 3);
  sessions.AllowDownload("none", "Best.zip", 4);
  EXPECT_TRUE(sessions.MayDownload("one", "Best.zip"));
  EXPECT_TRUE(sessions.MayDownload("two", "Best.zip"));
  EXPECT_FALSE(sessions.MayDownload("one", "best.zip")) << "the name as the link gave it";
  EXPECT_FALSE(sessions.MayDownload("one", "Hits.zip"));
  EXPECT_FALSE(sessions.MayDownload("other", "Best.zip"));
  EXPECT_FALSE(sessions.MayDownload("none", "Best.zip"));
  // A download that began at turn 4 is sent; meanwhile a ready page showed the name's link again.
  sessions.AllowDownload("three", "Best.zip", 5);
  sessions.DownloadTaken("Best.zip", 4);
  EXPECT_FALSE(sessions.MayDownload("one", "Best.zip"));
  EXPECT_FALSE(sessions.MayDownload("two", "Best.zip"));
  EXPECT_TRUE(sessions.MayDownload("two", "Hits.zip"));
  EXPECT_TRUE(sessions.MayDownload("three", "Best.zip")) << "shown after the download began";
  sessions.DownloadTaken("Best.zip", 5);
  EXPECT_FALSE(sessions.MayDownload("three", "Best.zip"));

  // A session keeps the newest names.
  for (std::size_t i = 0; i <= kDownloadsKept; ++i) sessions.AllowDownload("one", std::to_string(i) + ".zip", 6);
  EXPECT_FALSE(sessions.MayDownload("one", "0.zip"));
  EXPECT_TRUE(sessions.MayDownload("one", "1.zip"));
  EXPECT_TRUE(sessions.MayDownload("one", std::to_string(kDownloadsKept) + ".zip"));
}

TEST_F(UserSessionsTest, ManyThreadsAddAndAskWhileTheUsersListIsReplaced) {
  ReplaceUsers(kUsers);
  TUserSessions sessions;
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&sessions, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        sessions.AddSession(MakeRequest(id, "/", "uname=ann&pword=secret"));
        const std::int32_t level = sessions.SessionLevel(id);
        EXPECT_TRUE(level == kLevelAdmin || level == kLevelGuest);  // the list may lack ann for a moment
        EXPECT_EQ(sessions.DisplayName(id), "ann");
      }
    });
  }
  for (int i = 0; i < 200; ++i) ReplaceUsers(i % 2 ? kUsers : TUsersList{"bob pw (USER)"});
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(sessions.Count(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace tarvel::plugin
