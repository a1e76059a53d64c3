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
  for (const auto& c : cases) {
    const TUserSession first(MakePost("first", "/", "uname=" + c.name + "&pword=" + c.password));
    EXPECT_EQ(first.DisplayName(), c.shown) << c.name.size();
    EXPECT_EQ(first.SessionLevel(), c.level) << c.name.size();
    TUserSession later(MakeRequest("later"));
    later.RefreshSession(MakePost("later", "/login", "uname=" + c.name + "&pword=" + c.password));
    EXPECT_EQ(later.DisplayName(), c.shown) << c.name.size();
    EXPECT_EQ(later.SessionLevel(), c.level) << c.name.size();
  }
}

TEST_F(UserSessionsTest, NoUsersMakesEverybodyAdministrator) {
  EXPECT_EQ(GetLevel("", ""), kLevelAdmin);
  EXPECT_EQ(GetLevel("anybody", "anything"), kLevelAdmin);
  TUserSession session(MakeRequest("s1"));
  EXPECT_EQ(session.SessionLevel(), kLevelAdmin);
  EXPECT_EQ(session.DisplayName(), "anonymous");
  session.RemoveSession();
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
  TUserSession session(MakeRequest("s1", "/", "uname=ann&pword=secret"));
  EXPECT_EQ(session.SessionLevel(), kLevelAdmin);
  EXPECT_EQ(session.DisplayName(), "ann");

  const TSessionView view = session.AddSession(MakeRequest("s1", "/", "uname=bob&pword=pw"));
  EXPECT_EQ(view.Level, kLevelAdmin) << "later requests change nothing";
  EXPECT_EQ(view.DisplayName, "ann");
  EXPECT_EQ(session.DisplayName(), "ann");

  session.RefreshSession(MakeRequest("s1", "/login", "uname=bob&pword=pw"));
  EXPECT_EQ(session.SessionLevel(), kLevelUser);
  EXPECT_EQ(session.DisplayName(), "bob");
  session.RefreshSession(MakeRequest("s1", "/login", ""));
  EXPECT_EQ(session.SessionLevel(), kLevelGuest);
  EXPECT_EQ(session.DisplayName(), "anonymous");
}

// A log-out or a failed log-in removes the entry; the session's next request makes it again from its
// own credentials, as a first request does.
TEST_F(UserSessionsTest, AnEntryRemovedIsMadeAgainByTheNextRequest) {
  ReplaceUsers(kUsers);
  TUserSession session(MakeRequest("s1", "/", "uname=ann&pword=secret"));
  session.SetZip(std::make_shared<TZipJob>("Best", "Z:\\Best\\", "s1"));
  session.RemoveSession();
  EXPECT_EQ(session.SessionLevel(), kLevelGuest);
  EXPECT_EQ(session.DisplayName(), "anonymous");
  EXPECT_FALSE(session.ZipPending());
  EXPECT_FALSE(session.Entry().Listed);
  session.RefreshSession(MakeRequest("s1", "/login", "uname=ann&pword=secret"));
  EXPECT_EQ(session.SessionLevel(), kLevelGuest) << "no entry to refresh";
  const TSessionView view = session.AddSession(MakeRequest("s1", "/", "uname=bob&pword=pw"));
  EXPECT_EQ(view.Level, kLevelUser);
  EXPECT_EQ(view.DisplayName, "bob");
  EXPECT_TRUE(session.Entry().Listed);
}

TEST_F(UserSessionsTest, AnEntryRecordsItsSessionAndWhenItWasMade) {
  platform::HttpRequest request = MakeRequest("abc", "/", "uname=bob&pword=pw");
  request.session_remote_host = "127.0.0.2";
  ReplaceUsers(kUsers);
  const TUserSession session(request);
  EXPECT_EQ(session.SessionID, "abc");
  EXPECT_EQ(session.RemoteHost, "127.0.0.2");
  const TUserEntry entry = session.Entry();
  EXPECT_TRUE(entry.Listed);
  EXPECT_EQ(entry.UserName, "bob");
  EXPECT_EQ(entry.Password, "pw");
  EXPECT_EQ(entry.Level, kLevelUser);
  EXPECT_FALSE(session.ZipPending());
  // Days since 30 December 1899 in local time: within a day of the UTC count.
  const double utc_days = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
  EXPECT_NEAR(entry.Created, utc_days, 1.0);
}

TEST_F(UserSessionsTest, AChangedUsersListCountsOnTheNextAsk) {
  ReplaceUsers(kUsers);
  const TUserSession session(MakeRequest("s1", "/", "uname=bob&pword=pw"));
  ASSERT_EQ(session.SessionLevel(), kLevelUser);
  ReplaceUsers({"ann secret (ADMIN)"});
  EXPECT_EQ(session.SessionLevel(), kLevelGuest);
  ReplaceUsers({"bob pw (ADMIN)"});
  EXPECT_EQ(session.SessionLevel(), kLevelAdmin);
}

TEST_F(UserSessionsTest, AZipJobIsPendingFromItsRequestUntilItsReadyPage) {
  TUserSession session(MakeRequest("s1"));
  EXPECT_FALSE(session.ZipPending());
  const TZipRecord none = session.GetZip();
  EXPECT_TRUE(none.AlbumName.empty() && none.ZipFile.empty() && none.SizeText.empty());
  const auto job = std::make_shared<TZipJob>("Best", "Z:\\Best\\", "s1");
  session.SetZip(job);
  EXPECT_TRUE(session.ZipPending());
  EXPECT_EQ(session.View().Zip, job);
  const TZipRecord copy = session.GetZip();
  EXPECT_EQ(copy.AlbumName, "Best");
  EXPECT_EQ(copy.ZipFile, "Best.zip");
  EXPECT_EQ(copy.SizeText, "");
  session.ZipShown(job);
  EXPECT_FALSE(session.ZipPending());
  EXPECT_TRUE(session.GetZip().ZipFile.empty());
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
    TUserSession session(MakeRequest("s", "/", c.query));
    const auto job = std::make_shared<TZipJob>("Best", "Z:\\Best\\", "s");
    if (c.zip) session.SetZip(job);
    EXPECT_EQ(session.held(), c.held) << c.users << " " << c.query << " " << c.zip;
    session.ZipShown(job);
    EXPECT_EQ(session.held(), c.held && !c.zip) << c.users << " " << c.query;
    session.RemoveSession();
    EXPECT_FALSE(session.held()) << "without an entry";
  }
  // A user taken off the list no longer holds the session.
  ReplaceUsers(kUsers);
  const TUserSession session(MakeRequest("s", "/", "uname=bob&pword=pw"));
  ReplaceUsers({"ann secret (ADMIN)"});
  EXPECT_FALSE(session.held());
}

// A session may download the archive of a job whose link its ready page showed, while that job is
// shown; it keeps the newest kDownloadsKept of them, and a name shown again replaces its older job.
TEST_F(UserSessionsTest, ASessionMayDownloadTheArchivesOfTheJobsItWasShown) {
  TUserSession session(MakeRequest("s"));
  const auto best = std::make_shared<TZipJob>("Best", "Z:\\Best\\", "s");
  const auto hits = std::make_shared<TZipJob>("Hits", "Z:\\Hits\\", "s");
  best->Show(1);
  session.ZipShown(best);
  EXPECT_TRUE(session.MayDownload("Best.zip"));
  EXPECT_FALSE(session.MayDownload("best.zip")) << "the name as the link gave it";
  EXPECT_FALSE(session.MayDownload("Hits.zip")) << "never shown";
  session.ZipShown(hits);
  EXPECT_FALSE(session.MayDownload("Hits.zip")) << "its job was not shown";
  hits->Show(2);
  EXPECT_TRUE(session.MayDownload("Hits.zip"));
  EXPECT_TRUE(best->Take(1));
  EXPECT_FALSE(session.MayDownload("Best.zip")) << "taken";
  EXPECT_TRUE(session.MayDownload("Hits.zip"));

  // The same name shown again: the newer job counts.
  const auto again = std::make_shared<TZipJob>("Best", "Z:\\Best\\", "s");
  again->Show(3);
  session.ZipShown(again);
  EXPECT_TRUE(session.MayDownload("Best.zip"));

  std::vector<std::shared_ptr<TZipJob>> many;
  for (std::size_t i = 0; i < kDownloadsKept; ++i) {
    many.push_back(std::make_shared<TZipJob>(std::to_string(i), "Z:\\x\\", "s"));
    many.back()->Show(4);
    session.ZipShown(many.back());
  }
  EXPECT_FALSE(session.MayDownload("Hits.zip")) << "the oldest went";
  EXPECT_FALSE(session.MayDownload("Best.zip"));
  EXPECT_TRUE(session.MayDownload("0.zip"));
  EXPECT_TRUE(session.MayDownload(std::to_string(kDownloadsKept - 1) + ".zip"));
  session.RemoveSession();
  EXPECT_FALSE(session.MayDownload("0.zip")) << "gone with the entry";
}

TEST_F(UserSessionsTest, ManyThreadsAskOneSessionWhileTheUsersListIsReplaced) {
  ReplaceUsers(kUsers);
  TUserSession session(MakeRequest("s", "/", "uname=ann&pword=secret"));
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&session] {
      for (int i = 0; i < kEach; ++i) {
        const TSessionView view = session.AddSession(MakeRequest("s"));
        EXPECT_TRUE(view.Level == kLevelAdmin || view.Level == kLevelGuest);  // the list may lack ann for a moment
        EXPECT_EQ(view.DisplayName, "ann");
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
