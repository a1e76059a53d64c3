/*
 * Tests how requests become commands, which level each command needs, and how the dispatcher
 * answers and logs real requests. The free tests call ClassifyRequest, CommandLogName,
 * CommandAccess and LevelAllows directly. DispatcherTest starts a server for each test and
 * compares whole page bodies built from the fixture's page pieces. It also reaches the zip gate
 * through Dispatch and the archive queue, and the log file through LogFileLines. Several tests set
 * shared plugin state (DatabaseBuilding, ResultCount, the users, the settings) between requests,
 * so the order of their steps matters.
 */
#include "plugin/server/request_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/pages/page_frame.h"
#include "plugin/server/access_log.h"
#include "eventually.h"
#include "plugin_fixture.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/text.h"

#ifdef _WIN32
#include "tarvel/platform/file_streams.h"
#endif

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers

// A later test overrides an earlier one: in "s=xa=1" the "a=" inside the search text makes it an
// enqueue, "zip=3" is not taken for "p=3", and "/helpdesk" with "zip=1" is help. A "/login" or
// "/download" path prefix beats any query, and a query in the wrong letter case matches nothing
// and falls back to home.
TEST(ClassifyRequest, TheLastTestThatHoldsWins) {
  const struct {
    const char* document;
    const char* params;
    std::int32_t command;
  } cases[] = {
      {"/", "", kCmdHome},
      {"/a", "", kCmdHome},
      {"/a", "uname=ann&pword=secret", kCmdHome},
      {"/a", "ACT=REBUILD", kCmdHome},  // letter case counts in the query
      {"/a", "v=1", kCmdViewAlbum},
      {"/a", "vl=1", kCmdViewAlbumLatest},
      {"/a", "s=abc", kCmdSearch},
      {"/a", "s=xa=1", kCmdEnqueue},
      {"/a", "a=3", kCmdEnqueue},
      {"/a", "p=3", kCmdPlayNow},
      {"/a", "al=3", kCmdEnqueueLatest},
      {"/a", "pl=3", kCmdPlayNowLatest},
      {"/a", "act=showlatest", kCmdShowLatest},
      {"/a", "act=showalldate", kCmdShowAllDate},
      {"/a", "act=showrandom", kCmdShowRandom},
      {"/a", "act=rebuild", kCmdRebuild},
      {"/a", "act=login", kCmdLoginPage},
      {"/a", "act=logout", kCmdLogout},
      {"/a", "act=monitor", kCmdMonitor},
      {"/a", "act=spl", kCmdViewPlaylist},
      {"/a", "act=play", kCmdPlay},
      {"/a", "act=prev", kCmdPrevious},
      {"/a", "act=pause", kCmdPause},
      {"/a", "act=next", kCmdNext},
      {"/a", "jt=4", kCmdJumpToTrack},
      {"/a", "zip=3", kCmdZip},       // not the "p=" inside it
      {"/a", "zipl=3", kCmdZipLatest},  // not the "pl=" inside it
      {"/a", "act=rebuild&zip=1", kCmdZip},
      {"/Login", "uname=x", kCmdLoginSubmit},
      {"/LOGIN/x", "act=rebuild&zip=1", kCmdLoginSubmit},
      {"/login/help", "", kCmdLoginSubmit},
      {"/a/login", "", kCmdHome},
      {"/x/HELP/y", "", kCmdHelp},
      {"/helpdesk", "zip=1", kCmdHelp},
      {"/downloads", "", kCmdDownload},
      {"/Download/Best.zip", "", kCmdDownload},
      {"/download/help", "", kCmdDownload},
      {"/x/download", "", kCmdHome},
      // A form POST: the body, CR LF, then the query.
      {"/a", "uname=ann&pword=x\r\nact=rebuild", kCmdRebuild},
      {"/a", "s=1\r\nzip=2", kCmdZip},
      {"/login", "uname=ann&pword=x\r\nact=logout", kCmdLoginSubmit},
  };
  // Only document and unparsed_params are filled in, which is all these cases need.
  for (const auto& c : cases) {
    platform::HttpRequest request;
    request.document = c.document;
    request.unparsed_params = c.params;
    EXPECT_EQ(ClassifyRequest(request), c.command) << c.document << "?" << c.params;
  }
}

// Log names by command number, in the order of the command constants; two pairs share a name: both
// album views and both zips.
TEST(CommandLogName, NamesEveryCommand) {
  const char* const names[] = {
      "HOME",          "HELP",        "LOGIN PAGE",  "LOGIN SUBMIT",      "LOGOUT",     "SEARCH",
      "ENQUEUE",       "PLAY NOW",    "ENQUEUE LATEST", "PLAY NOW LATEST", "SHOW LATEST", "SHOW LATEST (ALL)",
      "SHOW RANDOM",   "PREVIOUS",    "PLAY",        "PAUSE",             "NEXT",       "NAVIGATE PLAYLIST",
      "MONITOR",       "REBUILD DB",  "VIEW PLAYLIST", "VIEW ALBUM",      "VIEW ALBUM", "ZIP ALBUM",
      "ZIP ALBUM",     "DOWNLOAD ALBUM",
  };
  // Numbers 0 to 25 each have a name, while 26 and -1 give an empty one.
  for (std::int32_t n = 0; n < 26; ++n) EXPECT_EQ(CommandLogName(n), names[n]) << n;
  EXPECT_EQ(CommandLogName(26), "");
  EXPECT_EQ(CommandLogName(-1), "");
  // Every command's line is written but the monitor's, which reloads itself every second.
  for (std::int32_t n = 0; n < kCommandCount; ++n) EXPECT_EQ(CommandLogged(n), n != kCmdMonitor) << n;
  // kCommandCount itself, one past the last command, is not logged.
  EXPECT_FALSE(CommandLogged(kCommandCount));
}

// Each command's request, who may run it, and whether each level is served or refused.
TEST(CommandAccess, TheLevelOfEveryCommand) {
  // Named so that the table's last three columns read as served or refused.
  constexpr bool kServed = true, kRefused = false;
  const struct {
    const char* request;
    std::int32_t command;
    TAccess access;
    bool guest, user, admin;
  } table[] = {
      // request                    command                access                  guest     user      admin
      {"/",                         kCmdHome,              TAccess::All,           kServed,  kServed,  kServed},
      {"/help/x.chm",               kCmdHelp,              TAccess::All,           kServed,  kServed,  kServed},
      {"/a?act=login",              kCmdLoginPage,         TAccess::All,           kServed,  kServed,  kServed},
      {"/login?uname=ann",          kCmdLoginSubmit,       TAccess::All,           kServed,  kServed,  kServed},
      {"/a?act=logout",             kCmdLogout,            TAccess::All,           kServed,  kServed,  kServed},
      {"/a?s=abc",                  kCmdSearch,            TAccess::All,           kServed,  kServed,  kServed},
      {"/a?a=3",                    kCmdEnqueue,           TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?p=3",                    kCmdPlayNow,           TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?al=3",                   kCmdEnqueueLatest,     TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?pl=3",                   kCmdPlayNowLatest,     TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?act=showlatest",         kCmdShowLatest,        TAccess::AdminOrUser,   kRefused, kServed,  kServed},
      {"/a?act=showalldate",        kCmdShowAllDate,       TAccess::AdminOrUser,   kRefused, kServed,  kServed},
      {"/a?act=showrandom",         kCmdShowRandom,        TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?act=prev",               kCmdPrevious,          TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?act=play",               kCmdPlay,              TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?act=pause",              kCmdPause,             TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?act=next",               kCmdNext,              TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?jt=4",                   kCmdJumpToTrack,       TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?act=monitor",            kCmdMonitor,           TAccess::All,           kServed,  kServed,  kServed},
      {"/a?act=rebuild",            kCmdRebuild,           TAccess::Admin,         kRefused, kRefused, kServed},
      {"/a?act=spl",                kCmdViewPlaylist,      TAccess::All,           kServed,  kServed,  kServed},
      {"/a?v=1",                    kCmdViewAlbum,         TAccess::AdminOrUser,   kRefused, kServed,  kServed},
      {"/a?vl=1",                   kCmdViewAlbumLatest,   TAccess::AdminOrUser,   kRefused, kServed,  kServed},
      {"/a?zip=3",                  kCmdZip,               TAccess::AdminOrUser,   kRefused, kServed,  kServed},
      {"/a?zipl=3",                 kCmdZipLatest,         TAccess::AdminOrUser,   kRefused, kServed,  kServed},
      {"/download/Best.zip",        kCmdDownload,          TAccess::AdminOrUser,   kRefused, kServed,  kServed},
  };
  // Gathers the commands of the rows, so that the final check proves that the table names each of
  // the kCommandCount commands; a repeated row would leave one command out and fail it.
  std::set<std::int32_t> covered;
  for (const auto& row : table) {
    const std::string request = row.request;
    // The request text is split at its first '?': "/a?act=login" gives document "/a" and query
    // "act=login", and a row without '?' gets an empty query.
    const std::size_t query = request.find('?');
    EXPECT_EQ(ClassifyRequest(MakeRequest("s1", request.substr(0, query),
                                          query == std::string::npos ? "" : request.substr(query + 1))),
              row.command)
        << request;
    // All serves every level, AdminOrUser serves users and administrators, and Admin serves only
    // administrators, as the three columns require.
    EXPECT_EQ(CommandAccess(row.command), row.access) << request;
    EXPECT_EQ(LevelAllows(row.access, kLevelGuest), row.guest) << request << " by a guest";
    EXPECT_EQ(LevelAllows(row.access, kLevelUser), row.user) << request << " by a user";
    EXPECT_EQ(LevelAllows(row.access, kLevelAdmin), row.admin) << request << " by an administrator";
    covered.insert(row.command);
  }
  EXPECT_EQ(covered.size(), static_cast<std::size_t>(kCommandCount)) << "every command once";
}

// ann logs in as administrator and bob as user; a test that replaces this with an empty list makes
// everyone an administrator.
const TUsersList kUsers = {"ann secret (ADMIN)", "bob pw (USER)"};

// SetUp starts a server for each test; the helpers build the expected menus, scan playlists, queue
// zip jobs and read the logged command names.
class DispatcherTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    // The port is kept for the browsers and the raw requests of each test.
    port = StartServer();
  }

  // The guest's menu stops before the count line, which each test appends itself, since the count
  // and the refusals differ per page.
  std::string GuestMenu() { return kPlainHead + kHome + kGuestLinks + kEveryLevel; }
  // A scan lowers the latest count to the number of playlists found.
  std::string AdminMenu(const std::string& name, const std::string& logout, int latest = 20) {
    // Without users the logout piece is "<br>" instead of kLogout, so the caller passes it; latest
    // is the number shown in the latest link.
    return kPlainHead + kHome + Bold(name) + logout + kAdminLinks + kEveryLevel + kShow + Latest(latest) + Random(10);
  }
  std::string UserMenu(const std::string& name, int latest = 20) {
    // A user's menu has the show links but neither the administrator's links nor the random link.
    return kPlainHead + kHome + Bold(name) + kLogout + kEveryLevel + kShow + Latest(latest);
  }

  // Three playlists in the media folder, scanned into the media lists.
  void ScanThreePlaylists() {
    // Each album gets its own folder holding one playlist file.
    const std::string media = folder + "media\\";
    for (const char* album : {"One", "Two", "Three"}) {
      std::filesystem::create_directories(test::native(media + album + "\\"));
      WriteFile(media + album + "\\" + album + ".m3u", "#EXTM3U\r\n");
    }
    TSettingsValues values = Settings();
    values.MediaPath = media;
    ReplaceSettings(values);
    // The rebuild runs directly on the media database, not through a request, and the assertion
    // makes sure all three playlists were found before any page counts them.
    state->MediaDatabase.RebuildDatabase();
    ASSERT_EQ(state->MediaDatabase.Lists()->FileList.size(), 3u);
  }

  // The session's zip request, as its command leaves it; the test runs the jobs itself.
  void AddJob(const std::string& session, const std::string& album) {
    // Makes the session known before a job is queued under its identifier.
    Session(session);
    // The job's folder is the data folder; with downloads left disabled the jobs these tests add
    // end without an archive, which gives the ZipFailed page.
    std::shared_ptr<const TZipJob> job = std::make_shared<const TZipJob>(TZipJob{album, folder});
    EXPECT_EQ(state->Archives.Add(session, job), TZipAdded::Added) << session;
  }

  // Splits each log line at its tabs into five fields (stamp, name, address, command, request
  // line, as TheLogLineOfARequest shows) and collects the fourth, the command's log name.
  std::vector<std::string> LoggedNames() {
    std::vector<std::string> names;
    for (const std::string& line : LogFileLines()) {
      std::vector<std::string> fields;
      std::size_t pos = 0;
      for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1)
        fields.push_back(line.substr(pos, tab - pos));
      fields.push_back(line.substr(pos));
      EXPECT_EQ(fields.size(), 5u) << line;
      // A line with too few fields gives an empty name, after the failed expectation above has
      // reported it.
      names.push_back(fields.size() > 3 ? fields[3] : "");
    }
    return names;
  }

  unsigned short port = 0;
};

TEST_F(DispatcherTest, TheHomePageOfAGuestWithItsCountLineFooterAndClosingTags) {
  ReplaceUsers(kUsers);
  Browser browser = NewBrowser(port);
  test::HttpReply reply = browser.Get("/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), kPageType);
  EXPECT_FALSE(browser.cookie.empty());
  // The first answer sets the session cookie, and before any scan the count line shows 0.
  EXPECT_EQ(reply.body, GuestMenu() + CountLine("0") + kFooter + kClosingTags);

  ScanThreePlaylists();
  // After the scan the count line shows the three playlists found.
  EXPECT_EQ(browser.Get("/a").body, GuestMenu() + CountLine("3") + kFooter + kClosingTags);
}

TEST_F(DispatcherTest, TheHomePageOfEveryoneWithoutUsers) {
  Browser browser = NewBrowser(port);
  // With no users the first browser is an administrator named anonymous, with "<br>" where the
  // logout link would be.
  EXPECT_EQ(browser.Get("/").body, AdminMenu("anonymous", "<br>") + CountLine("0") + kFooter + kClosingTags);
  // The first request of a session names it.
  Browser named = NewBrowser(port);
  // The claimed name is URL-decoded ("+" as space, "%26" as "&") and then HTML-escaped in the
  // page.
  EXPECT_EQ(named.Get("/?uname=Tom+%26+Jerry").body,
            AdminMenu("Tom &amp; Jerry", "<br>") + CountLine("0") + kFooter + kClosingTags);
}

TEST_F(DispatcherTest, TheCountLineShowsTheLastListingsRowsWhereTheCommandKeepsThem) {
  ReplaceUsers(kUsers);
  ScanThreePlaylists();
  Browser browser = NewBrowser(port);
  browser.Get("/");
  // The log-in's page shows the leftover 2 against the three playlists as "2/3", and its latest
  // link is lowered to 3; the next home page shows just "3" and leaves ResultCount at 0.
  ResultCount = 2;  // as a listing of another session leaves it
  EXPECT_EQ(browser.Post("/login", "uname=bob&pword=pw").body,
            UserMenu("bob", 3) + CountLine("2/3") + kFooter + kClosingTags);
  EXPECT_EQ(browser.Get("/").body, UserMenu("bob", 3) + CountLine("3") + kFooter + kClosingTags);
  EXPECT_EQ(ResultCount, 0);
}

TEST_F(DispatcherTest, AGuestIsRefusedARebuildAndAZip) {
  ReplaceUsers(kUsers);
  Browser guest = NewBrowser(port);
  // A refusal shows the menu with kUnauthorised and no count line.
  const std::string refusal = GuestMenu() + kUnauthorised + kFooter + kClosingTags;
  for (const char* target : {"/a?act=rebuild", "/a?zip=0", "/a?zipl=0"}) {
    test::HttpReply reply = guest.Get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, refusal) << target;
  }
  // Processing the window's messages gives any posted rebuild its chance to run, so a missing
  // database proves that none was posted.
  platform::process_messages();
  EXPECT_FALSE(platform::file_exists(folder + "Tarvel.db")) << "no rebuild ran";
  // Refused commands are still logged, each under its own command name.
  EXPECT_EQ(LoggedNames(), (std::vector<std::string>{"REBUILD DB", "ZIP ALBUM", "ZIP ALBUM"}));

  // Users may ask for a zip; with downloads disabled they are told so.
  Browser user = NewBrowser(port);
  user.Post("/login", "uname=bob&pword=pw");
  // A user passes the level check for a zip and is told that downloads are disabled, with the
  // count line; a rebuild stays refused.
  EXPECT_EQ(user.Get("/a?zip=0").body, UserMenu("bob") + kDownloadsDisabled + CountLine("0") + kFooter + kClosingTags);
  EXPECT_EQ(user.Get("/a?act=rebuild").body,
            UserMenu("bob") + kUnauthorised + kFooter + kClosingTags);
}

// Every command that a level may not run gets that level its refusal from the dispatcher's table, and
// nothing of the command runs: no rebuild, no zip job, no listing's count.
TEST_F(DispatcherTest, EveryCommandAboveASessionsLevelGetsItsRefusalAndRunsNothing) {
  ReplaceUsers(kUsers);
  TSettingsValues values = Settings();
  values.EnableDownloads = true;
  ReplaceSettings(values);
  // With downloads enabled and this file in place, the level is all that stands between these
  // requests and their commands.
  WriteFile(folder + "Kofter.exe", "");
  Browser guest = NewBrowser(port), user = NewBrowser(port);
  user.Post("/login", "uname=bob&pword=pw");
  // Three shapes of refusal: the plain one, one with a count line for the listing commands, and
  // the invalid-download page without any menu.
  enum Refusal { kRefusal, kCountedRefusal, kNoDownload };
  const struct {
    const char* target;
    bool user_refused;
    Refusal refusal;
  } cases[] = {
      {"/a?a=0", true, kRefusal},                    {"/a?p=0", true, kRefusal},
      {"/a?al=0", true, kRefusal},                   {"/a?pl=0", true, kRefusal},
      {"/a?act=showlatest", false, kCountedRefusal}, {"/a?act=showalldate", false, kCountedRefusal},
      {"/a?act=showrandom", true, kCountedRefusal},  {"/a?act=prev", true, kRefusal},
      {"/a?act=play", true, kRefusal},               {"/a?act=pause", true, kRefusal},
      {"/a?act=next", true, kRefusal},               {"/a?jt=0", true, kRefusal},
      {"/a?act=rebuild", true, kRefusal},            {"/a?v=0", false, kRefusal},
      {"/a?vl=0", false, kRefusal},                  {"/a?zip=0", false, kRefusal},
      {"/a?zipl=0", false, kRefusal},                {"/download/Best.zip", false, kNoDownload},
  };
  // The leftover 2 shows in the counted refusals as "2/0" (no playlists scanned) and must still be
  // 2 at the end: a refused listing does not touch it.
  ResultCount = 2;  // as a listing of another session leaves it
  std::size_t refused = 0;
  for (const auto& c : cases) {
    for (Browser* browser : {&guest, &user}) {
      // The guest tries every command; the user only those above its level.
      if (browser == &user && !c.user_refused) continue;
      const std::string menu = browser == &guest ? GuestMenu() : UserMenu("bob");
      const std::string expected =
          c.refusal == kNoDownload       ? kInvalidDownload + kFooter + kClosingTags
          : c.refusal == kCountedRefusal ? menu + kUnauthorised + CountLine("2/0") + kFooter + kClosingTags
                                         : menu + kUnauthorised + kFooter + kClosingTags;
      const test::HttpReply reply = browser->Get(c.target);
      EXPECT_EQ(reply.status, 200) << c.target;
      EXPECT_EQ(reply.body, expected) << c.target << (browser == &guest ? " by a guest" : " by a user");
      ++refused;
    }
  }
  platform::process_messages();
  EXPECT_FALSE(platform::file_exists(folder + "Tarvel.db")) << "no rebuild ran";
  // StartNextJob finds nothing, so no refused zip queued a job.
  EXPECT_EQ(state->Archives.StartNextJob(), nullptr) << "no zip job was queued";
  EXPECT_EQ(ResultCount, 2);
  // Counts one line for each refused request plus one for the user's log-in submit.
  EXPECT_EQ(LoggedNames().size(), refused + 1) << "each refusal is logged, after the user's log-in";
}

TEST_F(DispatcherTest, AnAdministratorsRebuildShowsTheBuildingPageAndPostsTheRebuild) {
  const std::string media = folder + "media\\";
  std::filesystem::create_directories(test::native(media + "Album\\"));
  WriteFile(media + "Album\\Album.m3u", "");
  TSettingsValues values = Settings();
  values.MediaPath = media;
  ReplaceSettings(values);

  Browser admin = NewBrowser(port);
  test::HttpReply reply = admin.Get("/a?act=rebuild");
  EXPECT_EQ(reply.status, 200);
  // The rebuild answers at once with the building page for a count of 0, with no footer and no
  // count line after it.
  EXPECT_EQ(reply.body, Building(0) + kClosingTags) << "no footer and no count line";

  platform::process_messages();  // the form's window takes the posted rebuild
  EXPECT_TRUE(platform::file_exists(folder + "Tarvel.db"));
  // After the rebuild one playlist is counted, and the latest link shows 1 as well.
  EXPECT_EQ(admin.Get("/").body, AdminMenu("anonymous", "<br>", 1) + CountLine("1") + kFooter + kClosingTags);
}

TEST_F(DispatcherTest, WhileTheDatabaseIsBuiltEveryRequestGetsTheBuildingPageUnlogged) {
  // DatabaseBuilding and FoundCount are set directly; Building(5) is the page with that found
  // count.
  DatabaseBuilding = true;
  state->FoundCount = 5;
  const std::string building = Building(5);
  Browser browser = NewBrowser(port);
  // Home, the log-in page, help, download, the monitor and a log-in submit all get the same
  // building page.
  for (const char* target : {"/", "/a?act=login", "/help/x.chm", "/download/x.zip", "/a?act=monitor", "/login"}) {
    test::HttpReply reply = browser.Get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, building) << target;
  }
  // None of those requests was logged, so no log file exists yet.
  EXPECT_FALSE(platform::file_exists(folder + "Tarvel.log"));
  // Once the flag is cleared the next request is served and logged as usual, and its line is the
  // only one.
  DatabaseBuilding = false;
  browser.Get("/");
  EXPECT_EQ(LoggedNames(), std::vector<std::string>{"HOME"});
}

TEST_F(DispatcherTest, ASessionWithAZipJobIsHeldAtTheGateUntilTheJobHasEnded) {
  // Dispatch hands a request to the dispatcher directly; this first HOME is logged before any job
  // exists.
  Dispatch(Request("s", "/"));
  // The other session's job is queued first, so s waits behind it as well as behind its own.
  AddJob("other", "best");
  AddJob("s", "Best");

  // The jobs run: every request waits, whatever it asks, and nothing is logged.
  for (const char* target : {"/", "/a?act=logout", "/login", "/download/Best.zip", "/a?act=monitor"}) {
    // The target is split at '?' into document and query, as a browser would send it.
    const std::string path = target, query = path.find('?') == std::string::npos ? "" : path.substr(path.find('?') + 1);
    const platform::HttpResponse response = Dispatch(Request("s", path.substr(0, path.find('?')), query));
    EXPECT_EQ(response.status, 200) << target;
    // Whatever is asked, logging out included, the answer is the wait page naming the session's
    // own album.
    EXPECT_EQ(response.content_text, ZipWait("Best")) << target;
  }
  // Another session is not held.
  EXPECT_EQ(Dispatch(Request("t", "/")).content_text.find("Please wait"), std::string::npos);

  // The jobs end (with downloads disabled they start nothing): the page that says no archive was made,
  // once, then the session is back.
  state->ZipJobRunner.WMZipJob();
  // The failed page comes once, on the first request after the jobs end; the next request is
  // served normally.
  EXPECT_EQ(Dispatch(Request("s", "/a", "act=login")).content_text, ZipFailed("Best"));
  EXPECT_EQ(Dispatch(Request("s", "/a", "act=login")).status, 200);
  // Only s's first HOME, t's HOME and the login page after the failed page are logged; the waits
  // and the failed page write nothing.
  EXPECT_EQ(LoggedNames(), (std::vector<std::string>{"HOME", "HOME", "LOGIN PAGE"}));
}

// Of two jobs of one album (letter case aside), a session waits until both have ended.
TEST_F(DispatcherTest, ASessionWaitsWhileAnotherJobOfItsAlbumRuns) {
  // One job of s runs to its end before the second job is queued.
  AddJob("s", "Best");
  state->ZipJobRunner.WMZipJob();
  // Before the session comes back for its ready page, another session asks for the same album.
  AddJob("t", "BEST");
  // "BEST" differs from "Best" only in letter case, so s's ready page waits for t's job too.
  EXPECT_EQ(Dispatch(Request("s", "/")).content_text, ZipWait("Best"));
  state->ZipJobRunner.WMZipJob();
  // Only after the second job has ended does s get its failed page.
  EXPECT_EQ(Dispatch(Request("s", "/")).content_text, ZipFailed("Best"));
}

// Browsers ask for their icon by themselves, between the pages a person asks for: it is not found,
// whatever the session waits for, and neither uses up the ready page nor writes a log line.
TEST_F(DispatcherTest, TheBrowsersIconIsNotFoundUnloggedAndLeavesTheReadyPage) {
  Browser browser = NewBrowser(port);
  for (const char* target : {"/favicon.ico", "/favicon.ico?v=2"}) {
    test::HttpReply reply = browser.Get(target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(reply.header("Content-Type"), kPageType) << target;
    // Both the bare path and one with a query are answered 404 with kNotFound and the page's
    // content type.
    EXPECT_EQ(reply.body, kNotFound) << target;
  }
  AddJob("s", "Best");
  // The icon is answered 404 while the job runs, instead of the wait page.
  EXPECT_EQ(Dispatch(Request("s", "/favicon.ico")).status, 404);  // while the job runs
  state->ZipJobRunner.WMZipJob();
  // Between the job's end and the ready page the icon is answered 404 as well, and the ready page
  // is not used up.
  EXPECT_EQ(Dispatch(Request("s", "/favicon.ico")).status, 404);  // between the job's end and the ready page
  // The ready page is still there for the next real request.
  EXPECT_EQ(Dispatch(Request("s", "/")).content_text, ZipFailed("Best"));
  // Neither the icon requests nor the failed page wrote a log line.
  EXPECT_FALSE(platform::file_exists(folder + "Tarvel.log"));
  // Another path that merely holds the name is a page like any other.
  EXPECT_EQ(browser.Get("/a/favicon.ico").status, 200);
  // Only the exact path is special: "/a/favicon.ico" is served and logged as a home page, the one
  // line of the file.
  EXPECT_EQ(LoggedNames(), std::vector<std::string>{"HOME"});
}

// A page shows the state of its moment, which a browser that kept the page would show again on going
// back to it: every answer, whatever builds it, is one that no browser may keep.
TEST_F(DispatcherTest, EveryAnswerIsOneThatNoBrowserMayKeep) {
  ReplaceUsers(kUsers);
  Browser browser = NewBrowser(port);
  for (const char* target : {"/", "/a?act=login", "/login?uname=x", "/a?s=x", "/a?act=next", "/a?act=rebuild",
                             "/favicon.ico", "/help/x.chm", "/download/x.zip"}) {
    // Pages, the login submit, refusals, the 404, and the help and download answers all carry
    // Cache-Control: no-store.
    EXPECT_EQ(browser.Get(target).header("Cache-Control"), "no-store") << target;
  }
  DatabaseBuilding = true;
  // The building page carries it too; the flag is cleared again right after.
  EXPECT_EQ(browser.Get("/").header("Cache-Control"), "no-store") << "the building page";
  DatabaseBuilding = false;
}

// Which sessions the server keeps when it needs room: the session's record says so, as the request
// left it.
TEST_F(DispatcherTest, ASessionIsHeldWhileItIsLoggedInOrWaitsForItsZip) {
  // Dispatches one request for the session and then reads its record's held flag, as that request
  // left it.
  const auto held = [this](const std::string& session, const std::string& document, const std::string& query) {
    Dispatch(Request(session, document, query));
    return Session(session).held();
  };
  ReplaceUsers(kUsers);
  EXPECT_FALSE(held("guest", "/", ""));
  // A failed log-in leaves a guest unheld.
  EXPECT_FALSE(held("guest", "/login", "uname=bob&pword=wrong"));
  // The session is held from the log-in's own answer on, not only from the next request.
  EXPECT_TRUE(held("user", "/login", "uname=bob&pword=pw")) << "the log-in's own answer";
  EXPECT_TRUE(held("user", "/a", "act=spl"));
  // Logging out drops the hold.
  EXPECT_FALSE(held("user", "/a", "act=logout"));
  // Right credentials on a session's first request hold it too.
  EXPECT_TRUE(held("admin", "/", "uname=ann&pword=secret"));

  // Without users everybody is administrator, and no credentials set a session apart: only a zip job.
  ReplaceUsers({});
  // Without users credentials set no session apart, so only a zip job can hold it.
  EXPECT_FALSE(held("anyone", "/", "uname=ann&pword=secret"));
  AddJob("anyone", "Best");
  EXPECT_TRUE(held("anyone", "/", "")) << "the wait page";
  state->ZipJobRunner.WMZipJob();
  EXPECT_FALSE(held("anyone", "/", "")) << "the ready page ends the wait";
}

TEST_F(DispatcherTest, TheFileAndZipCommandsWithDownloadsDisabled) {
  const struct {
    const char* target;
    const char* log_name;
    std::string body;
  } cases[] = {
      {"/help/Tarvel%20-%20User%20Manual%20(Admin).chm", "HELP", kInvalidDownload + kFooter + kClosingTags},
      {"/a?zip=1", "ZIP ALBUM", AdminMenu("anonymous", "<br>") + kDownloadsDisabled + CountLine("0") + kFooter + kClosingTags},
      {"/a?zipl=1", "ZIP ALBUM", AdminMenu("anonymous", "<br>") + kDownloadsDisabled + CountLine("0") + kFooter + kClosingTags},
      {"/download/Best.zip", "DOWNLOAD ALBUM", kInvalidDownload + kFooter + kClosingTags},
  };
  // The manual and Kofter.exe both exist, so the invalid-download answers come from downloads
  // being disabled, not from a missing file.
  WriteFile(folder + "Kofter.exe", "");
  std::filesystem::create_directories(test::native(folder + "Manuals\\"));
  WriteFile(folder + "Manuals\\Tarvel - User Manual (Admin).chm", "manual");
  Browser admin = NewBrowser(port);
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    test::HttpReply reply = admin.Get(c.target);
    EXPECT_EQ(reply.status, 200) << c.target;
    EXPECT_EQ(reply.body, c.body) << c.target;
    expected.push_back(c.log_name);
  }
  // Each command is logged under its own name, although none of them ran.
  EXPECT_EQ(LoggedNames(), expected);
  // HasJob shows that the zip requests queued nothing for the administrator's session.
  EXPECT_FALSE(state->Archives.HasJob(admin.cookie)) << "no job";
}

TEST_F(DispatcherTest, TheMonitorWritesNoLogLine) {
  Browser browser = NewBrowser(port);
  browser.Get("/a?act=monitor");
  browser.Get("/a?act=monitor");
  // Two monitor requests leave no log file at all.
  EXPECT_FALSE(platform::file_exists(folder + "Tarvel.log"));
  browser.Get("/a?act=spl");
  // The next ordinary command is the only line written.
  EXPECT_EQ(LoggedNames(), std::vector<std::string>{"VIEW PLAYLIST"});
}

// The first field: the system's date and time of one of the seconds (test::date_time_texts), within
// brackets. Its position among them, or an explanation.
struct StampRead {
  // Index into the list of second texts; 0 is also what a failure returns, so failure must be
  // checked first.
  std::size_t second = 0;
  std::string failure;
};
// Takes the text between a leading '[' and the ']' just before the first tab: "[X]\t..." gives
// "X"; tab < 2 rejects a tab too early to leave room for both brackets.
StampRead ReadStamp(const std::string& line, const std::vector<std::string>& seconds) {
  const std::size_t tab = line.find('\t');
  if (line.empty() || line[0] != '[' || tab == std::string::npos || tab < 2 || line[tab - 1] != ']')
    return {0, "no stamp: " + line};
  const std::string stamp = line.substr(1, tab - 2);
#ifndef _WIN32
  // Outside Windows the stamp must also have the M/d/yyyy h:mm:ss AM/PM shape.
  static const std::regex us_form(R"(\d{1,2}/\d{1,2}/\d{4} \d{1,2}:\d\d:\d\d [AP]M)");
  if (!std::regex_match(stamp, us_form)) return {0, "not M/d/yyyy h:mm:ss tt: " + line};
#endif
  // Its position among the texts that date_time_texts gives for the seconds from before to after
  // lets callers compare stamps by index.
  const auto found = std::find(seconds.begin(), seconds.end(), stamp);
  if (found == seconds.end()) return {0, "not a time of the request: " + line};
  return {static_cast<std::size_t>(found - seconds.begin()), ""};
}

TEST_F(DispatcherTest, TheLogLineOfARequest) {
  const std::time_t before = std::time(nullptr);
  Browser first = NewBrowser(port);
  first.local_address = "127.0.0.2";
  // The expected line shows the value blanked after both "P%77ord=" and "pword=", while the rest
  // of the query stays as sent.
  first.Get("/a?act=login&uname=ann&P%77ord=secret&pword=secret");
  Browser second = NewBrowser(port);
  second.Get("/");
  second.Post("/login", "uname=bob&pword=pw");
  const std::time_t after = std::time(nullptr);

  const std::vector<std::string> lines = LogFileLines();
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<std::string> seconds = test::date_time_texts(before, after);
  // Every line's stamp must be the text of one of the seconds that the requests spanned.
  for (const std::string& line : lines) EXPECT_EQ(ReadStamp(line, seconds).failure, "");
  // Matches any bracketed stamp without a tab, since its exact text was checked above.
  const std::string stamp = R"(\[[^\t]+\])";
  // The first request of a session names it; a log-in is logged under the name held before it.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(stamp + "\tann\t127\\.0\\.0\\.2\tLOGIN PAGE\tGET /a\\?act=login&uname=ann&P%77ord=&pword= HTTP/1\\.1")))
      << lines[0];
  // The second browser's first request is logged as anonymous from 127.0.0.1.
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "\tanonymous\t127\\.0\\.0\\.1\tHOME\tGET / HTTP/1\\.1")))
      << lines[1];
  // The log-in submit is logged under anonymous, the name held before it, and the POST body does
  // not appear in the request line.
  EXPECT_TRUE(std::regex_match(lines[2],
                               std::regex(stamp + "\tanonymous\t127\\.0\\.0\\.1\tLOGIN SUBMIT\tPOST /login HTTP/1\\.1")))
      << lines[2];
  // The lines kept in memory are the same as those in the file.
  EXPECT_EQ(state->LogLines.Lines(), lines);
}

// A guest that claimed the administrator's name on its first request is a guest in the log too: its
// refused commands stand there as nobody's.
TEST_F(DispatcherTest, AGuestWhoClaimedANameIsLoggedAsAnonymous) {
  ReplaceUsers({"ann secret (ADMIN)"});
  Browser guest = NewBrowser(port);
  // A wrong password on the first request gives the guest's menu, not the administrator's.
  EXPECT_EQ(guest.Get("/?uname=ann&pword=guessed").body, GuestMenu() + CountLine("0") + kFooter + kClosingTags);
  for (const char* target : {"/a?act=rebuild", "/a?act=next", "/a?p=0"}) guest.Get(target);
  Browser admin = NewBrowser(port);
  admin.Get("/?uname=ann&pword=secret");
  const std::vector<std::string> lines = LogFileLines();
  ASSERT_EQ(lines.size(), 5u);
  const char* const commands[] = {"HOME", "REBUILD DB", "NEXT", "PLAY NOW"};
  // The first four lines are the guest's, each under anonymous despite the claimed name.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_NE(lines[i].find("]\tanonymous\t127.0.0.1\t" + std::string(commands[i]) + "\t"), std::string::npos)
        << lines[i];
  // The real administrator's first request is logged under ann.
  EXPECT_NE(lines[4].find("]\tann\t127.0.0.1\tHOME\t"), std::string::npos) << lines[4];
}

// Eight clients at once, across several seconds: the times in the file never go back.
TEST_F(DispatcherTest, TheLogsTimesFollowTheFilesOrderUnderEightClients) {
  const std::time_t before = std::time(nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      // Each client keeps sending for 2.5 seconds so that the requests span at least one change of
      // second, which the last check demands.
      for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500); ++i)
        if (test::http_get(port, "/?c=" + std::to_string(c) + "&i=" + std::to_string(i)).status != 200) ++failed;
    });
  for (std::thread& client : clients) client.join();
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(failed, 0);

  const std::vector<std::string> lines = LogFileLines();
  ASSERT_GT(lines.size(), 8u);
  const std::vector<std::string> seconds = test::date_time_texts(before, after);
  std::size_t previous = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const StampRead read = ReadStamp(lines[i], seconds);
    ASSERT_EQ(read.failure, "");
    // Stamps are compared by their index in seconds, so a line whose second is earlier than that
    // of the line before it fails here.
    ASSERT_GE(read.second, previous) << "line " << i << " goes back: " << lines[i];
    previous = read.second;
  }
  EXPECT_GT(previous, 0u) << "the requests spanned no change of second";
}

TEST_F(DispatcherTest, ManyRequestsAtOnceLoseNoLogLine) {
  // The old line is written before the state is made, so it must stay the first line of the file.
  WriteFile(folder + "Tarvel.log", "an old line\r\n");
  // The form goes before the state it was made with; both are then rebuilt over the prepared log,
  // and a new server is started.
  form.reset();
  state = std::make_unique<TPluginState>(folder + "Tarvel.log");  // takes the old lines when it is made
  form = std::make_unique<TFormMain>(*state);
  port = StartServer();

  constexpr int kRequests = 32;
  std::vector<std::thread> threads;
  std::vector<int> statuses(kRequests, 0);
  for (int i = 0; i < kRequests; ++i)
    threads.emplace_back([this, i, &statuses] { statuses[i] = test::http_get(port, "/?n=" + std::to_string(i)).status; });
  for (std::thread& thread : threads) thread.join();
  for (int status : statuses) EXPECT_EQ(status, 200);

  const std::vector<std::string> lines = LogFileLines();
  // Thirty-two requests plus the old line; the set below proves that each request line appears and
  // none is repeated.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kRequests + 1));
  EXPECT_EQ(lines[0], "an old line");
  std::set<std::string> requests;
  for (std::size_t i = 1; i < lines.size(); ++i) requests.insert(lines[i].substr(lines[i].rfind('\t') + 1));
  EXPECT_EQ(requests.size(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(requests.count("GET /?n=31 HTTP/1.1"), 1u);
}

TEST_F(DispatcherTest, AFailingCommandAnswers500WithItsMessageEscapedAndKeepsItsLogLine) {
  // A data folder whose name needs escaping, holding a message file that cannot be read.
  form.reset();
  // The "&" in the folder name makes the path in the error need HTML escaping.
  folder += "Tom & Jerry\\";
  std::filesystem::create_directories(test::native(folder + "Messages\\"));
  SetFolders(folder, folder);
  state = std::make_unique<TPluginState>(folder + "Tarvel.log");
  form = std::make_unique<TFormMain>(*state);
  port = StartServer();
  const std::string message_file = folder + "Messages\\anonymous.txt";
#ifdef _WIN32
  // The file is held open without sharing, so the plugin cannot read it while holder lives.
  WriteFile(message_file, "locked");
  platform::OpenFile holder;
  ASSERT_FALSE(holder.open(message_file, platform::FileAccess::read, platform::FileShare::none));
#else
  // A socket is no folder, so it counts as a file, and it cannot be opened for reading.
  boost::asio::io_context io;
  // The acceptor binds a socket at the message file's path and keeps it there for the rest of the
  // test.
  boost::asio::local::stream_protocol::acceptor holder(io, boost::asio::local::stream_protocol::endpoint(
                                                               test::native(message_file)));
#endif
  test::HttpReply reply = NewBrowser(port).Get("/");
  EXPECT_EQ(reply.status, 500);
  // The 500 body is the message with the path escaped, and the command's log line is still
  // written.
  EXPECT_EQ(reply.body, "Cannot read the message file " + platform::html_escape(message_file));
  EXPECT_NE(reply.body.find("Tom &amp; Jerry"), std::string::npos);
  EXPECT_EQ(LoggedNames(), std::vector<std::string>{"HOME"});
}

// The page of a request whose line fails is 500, and so is each page while the log leaves the file
// alone after the failure; their lines reach the file once it can be written again.
TEST_F(DispatcherTest, ALogThatCannotBeWrittenEndsTheRequestWith500) {
  // A folder at the log file's path makes writing the log fail.
  std::filesystem::create_directory(test::native(folder + "Tarvel.log"));
  test::HttpReply reply = NewBrowser(port).Get("/");
  EXPECT_EQ(reply.status, 500);
  // The line is kept in memory although the file could not take it.
  EXPECT_EQ(state->LogLines.Lines().size(), 1u);
  std::filesystem::remove(test::native(folder + "Tarvel.log"));
  std::size_t requests = 1;
  int status = 0;
  // Requests repeat until one is not answered 500, since the log leaves the file alone for a while
  // after the failure; each one is counted.
  test::eventually(
      [&] {
        status = NewBrowser(port).Get("/").status;
        ++requests;
        return status != 500;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(20));
  ASSERT_EQ(status, 200);
  // Every request's HOME line, the failed first one included, reaches the file once it can be
  // written again.
  EXPECT_EQ(LoggedNames(), std::vector<std::string>(requests, "HOME"));
}

}  // namespace
}  // namespace tarvel::plugin
