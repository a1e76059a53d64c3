/*
 * Tests the listing pages behind /a: searches by name, the whole library by name or by date, the
 * latest additions and random draws, each seen by a guest, a user and an admin. A small database
 * file is written and loaded into the shared state. Pages are then fetched through browser
 * sessions and compared with rows built from named fragments. Rows point by index into FileList
 * (sorted by name) or LatestList (newest first). Every page ends with a count line of rows over
 * library size, and ResultCount carries that value from one page to the next.
 */
#include "plugin/pages/listing_pages.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "database_bytes.h"
#include "plugin/library/media_database.h"
#include "plugin/pages/page_frame.h"
#include "plugin_fixture.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers

struct TEntry {
  std::string path;  // folder and name
  double date_time;  // days since 30 December 1899: the larger, the newer
};

// A media database file of these entries, in any order (loading sorts them).
std::string DatabaseBytes(const std::vector<TEntry>& entries) {
  // The entry count leads as a 32-bit integer, followed by one Entry record per playlist.
  std::string bytes = Int32(static_cast<std::int32_t>(entries.size()));
  for (const TEntry& e : entries)
    bytes += Entry(e.path, e.date_time, 1000);
  return bytes;
}

// By name: ABBA, Best of Rock, Café Rock, Queen - Live, Tom & Jerry's <Best>, Zulu.
// Newest first: Zulu, Queen - Live, ABBA, Tom & Jerry's <Best>, Café Rock, Best of Rock.
const std::vector<TEntry> kLibrary = {
    {"C:\\Music\\Rock\\Best of Rock.m3u", 40000},
    {"C:\\Music\\Cafe\\Caf\xE9 Rock.m3u", 41000},
    {"C:\\Music\\TJ\\Tom & Jerry's <Best>.m3u", 42000},
    {"C:\\Music\\ABBA\\ABBA - Gold.m3u", 43000},
    {"C:\\Music\\Queen\\Queen - Live.M3U", 44000},
    {"C:\\Music\\Zulu\\Zulu.m3u", 45000},
};

// The rows of the library as each level sees them, with the index of the list they come from: "l" for
// LatestList, "" for FileList.
std::string GuestRow(const std::string& name) { return Fragment("row_guest", {{"NAME", name}}); }
// User and admin rows carry the list letter and the index, so their links reopen the same entry;
// guest rows carry only the name.
std::string UserRow(const std::string& name, const std::string& list, std::int64_t index) {
  return Fragment("row_user", {{"NAME", name}, {"LIST", list}, {"INDEX", std::to_string(index)}});
}
std::string AdminRow(const std::string& name, const std::string& list, std::int64_t index) {
  return Fragment("row_admin", {{"NAME", name}, {"LIST", list}, {"INDEX", std::to_string(index)}});
}

// Each line holds a name, its password and its level; below, ann logs in as admin and bob as user.
const TUsersList kUsers = {"ann secret (ADMIN)", "bob pw (USER)"};

class ListingPagesTest : public PluginFixture {
 protected:
  // The users go in before the server starts, and port keeps the server's port for every browser
  // the tests open.
  void SetUp() override {
    PluginFixture::SetUp();
    ReplaceUsers(kUsers);
    port = StartServer();
  }

  // The load's return value is dropped, and the size check confirms that every entry arrived. A
  // failing ASSERT ends only this helper, and the calling test goes on.
  void LoadLibrary(const std::vector<TEntry>& entries) {
    const std::string path = folder + "fixture.db";
    WriteFile(path, DatabaseBytes(entries));
    (void)state->MediaDatabase.ReadDatabase(path);
    ASSERT_EQ(state->MediaDatabase.Lists()->FileList.size(), entries.size());
  }

  void SetMaxRandom(int value) {
    TSettingsValues values = Settings();
    values.MaxRandom = value;
    ReplaceSettings(values);
  }

  Browser Guest() { return NewBrowser(port); }
  // Each helper opens a fresh browser; the user and admin helpers first log in through the form.
  Browser User() {
    Browser browser = NewBrowser(port);
    browser.Post("/login", "uname=bob&pword=pw");
    return browser;
  }
  Browser Admin() {
    Browser browser = NewBrowser(port);
    browser.Post("/login", "uname=ann&pword=secret");
    return browser;
  }

  std::string GuestMenu() { return kPlainHead + kHome + kGuestLinks + kEveryLevel; }
  // The Latest link appears only for a positive LatestLimit. The limit is read at call time, so it
  // follows SetLatestLimit.
  std::string UserMenu() {
    const int latest = state->LatestLimit.load();
    return kPlainHead + kHome + Bold("bob") + kLogout + kEveryLevel + kShow + (latest > 0 ? Latest(latest) : "");
  }
  // Admins also see their own links and, when MaxRandom is positive, the Random link.
  std::string AdminMenu() {
    const int latest = state->LatestLimit.load();
    const int random = Settings().MaxRandom;
    return kPlainHead + kHome + Bold("ann") + kLogout + kAdminLinks + kEveryLevel + kShow +
           (latest > 0 ? Latest(latest) : "") + (random > 0 ? Random(random) : "");
  }

  // Every listing page closes with the count line, the footer and the closing tags, in this order.
  static std::string Finished(const std::string& page, const std::string& count_line) {
    return page + count_line + kFooter + kClosingTags;
  }

  unsigned short port = 0;
};

// Guest rows drop both the index and the list letter. Unknown levels such as 3 and -1 append
// nothing, and any row is appended to what the page already holds.
TEST(ListRow, EachLevelsLinksWithTheNameEscaped) {
  const std::string name = "Tom & Jerry's <Best>";
  const std::string shown = "Tom &amp; Jerry&#39;s &lt;Best&gt;";
  ASSERT_EQ(platform::html_escape(name), shown);
  const struct {
    std::int32_t level;
    bool latest;
    std::string row;
  } cases[] = {
      {kLevelGuest, false, GuestRow(shown)},
      {kLevelGuest, true, GuestRow(shown)},
      {kLevelAdmin, false, AdminRow(shown, "", 7)},
      {kLevelAdmin, true, AdminRow(shown, "l", 7)},
      {kLevelUser, false, UserRow(shown, "", 7)},
      {kLevelUser, true, UserRow(shown, "l", 7)},
      {3, false, ""},
      {-1, true, ""},
  };
  for (const auto& c : cases) {
    std::string page = "before";
    ListRow(7, name, c.level, c.latest, page);
    EXPECT_EQ(page, "before" + c.row) << c.level << " " << c.latest;
  }
  std::string page;
  ListRow(0, "", kLevelGuest, false, page);
  EXPECT_EQ(page, GuestRow(""));
  page.clear();
  // The lowest 32-bit value is written as -2147483647 - 1 because 2147483648 alone does not fit an
  // int; its row prints the full negative number.
  ListRow(-2147483647 - 1, "x", kLevelUser, false, page);
  EXPECT_EQ(page, UserRow("x", "", -2147483648LL));
}

// The term is everything after the first "s=" anywhere in the raw query, so "pos=3" yields "3".
// Plus signs become spaces and %XX escapes decode, while an incomplete or non-hex escape is kept
// as sent.
TEST(SearchTerm, EverythingAfterTheFirstKeyDecoded) {
  const struct {
    const char* params;
    const char* term;
  } cases[] = {
      {"s=best+of", "best of"},
      {"s=best%20of", "best of"},
      {"s=caf%E9", "caf\xE9"},
      {"s=a%2Bb", "a+b"},
      {"s=abc&foo=1", "abc&foo=1"},  // later parameters stay part of it
      {"pos=3", "3"},                // the key may end another one
      {"s=100%", "100%"},            // a broken escape stays as sent
      {"s=%4", "%4"},
      {"s=%zz", "%zz"},
      {"s=", ""},
      {"x=1", ""},
  };
  for (const auto& c : cases) {
    platform::HttpRequest request;
    request.unparsed_params = c.params;
    EXPECT_EQ(SearchTerm(request), c.term) << c.params;
  }
}

// "rock" matches two of the six names. In name order ABBA is index 0, Best of Rock index 1 and
// Café Rock index 2, and the count line reads 2/6.
TEST_F(ListingPagesTest, ASearchAtEachLevel) {
  LoadLibrary(kLibrary);
  const std::string heading = Fragment("listing_search", {{"TERM", "rock"}});
  const std::string count = CountLine("2/6");
  EXPECT_EQ(Guest().Get("/a?s=rock").body,
            Finished(GuestMenu() + heading + GuestRow("Best of Rock") + GuestRow("Caf\xE9 Rock") + "</PRE>", count));
  EXPECT_EQ(User().Get("/a?s=rock").body,
            Finished(UserMenu() + heading + UserRow("Best of Rock", "", 1) + UserRow("Caf\xE9 Rock", "", 2) + "</PRE>",
                     count));
  EXPECT_EQ(Admin().Get("/a?s=rock").body,
            Finished(AdminMenu() + heading + AdminRow("Best of Rock", "", 1) + AdminRow("Caf\xE9 Rock", "", 2) + "</PRE>",
                     count));
}

// "*" lists every entry in name order, so row i carries FileList index i; Café sorts between Best
// and Queen by its "Caf" prefix.
TEST_F(ListingPagesTest, AllAlphabeticalAtEachLevel) {
  LoadLibrary(kLibrary);
  const std::string heading = Fragment("listing_alphabetical");
  const char* const names[] = {"ABBA - Gold", "Best of Rock", "Caf\xE9 Rock", "Queen - Live",
                               "Tom &amp; Jerry&#39;s &lt;Best&gt;", "Zulu"};
  std::string guest_rows, user_rows, admin_rows;
  for (int i = 0; i < 6; ++i) {
    guest_rows += GuestRow(names[i]);
    user_rows += UserRow(names[i], "", i);
    admin_rows += AdminRow(names[i], "", i);
  }
  const std::string count = CountLine("6/6");
  EXPECT_EQ(Guest().Get("/a?s=*").body, Finished(GuestMenu() + heading + guest_rows + "</PRE>", count));
  EXPECT_EQ(User().Get("/a?s=*").body, Finished(UserMenu() + heading + user_rows + "</PRE>", count));
  EXPECT_EQ(Admin().Get("/a?s=*").body, Finished(AdminMenu() + heading + admin_rows + "</PRE>", count));
}

TEST_F(ListingPagesTest, TheSearchTextIsDecodedEscapedAndMatchedWithoutRegardToCase) {
  LoadLibrary(kLibrary);
  const struct {
    const char* query;
    const char* heading_term;
    std::vector<std::string> rows;  // guest rows
  } cases[] = {
      {"s=best+of", "best of", {"Best of Rock"}},
      {"s=BEST%20OF", "BEST OF", {"Best of Rock"}},
      {"s=caf%E9", "caf\xE9", {"Caf\xE9 Rock"}},
      {"s=%3Cbest%3E", "&lt;best&gt;", {"Tom &amp; Jerry&#39;s &lt;Best&gt;"}},
      {"s=jerry's", "jerry&#39;s", {"Tom &amp; Jerry&#39;s &lt;Best&gt;"}},
      {"s=live", "live", {"Queen - Live"}},  // a playlist whose extension is in capitals
      {"s=m3u", "m3u", {}},                  // the extension is no part of the name
      {"s=abc&foo=1", "abc&amp;foo=1", {}},
      {"pos=zulu", "zulu", {"Zulu"}},
      {"s=", "", {}},
  };
  for (const auto& c : cases) {
    // ResultCount is set to a stray value before each case, so every count line must come from
    // that request; with no rows it shows the library size alone, as "6".
    ResultCount = 99;
    std::string rows;
    for (const std::string& row : c.rows) rows += GuestRow(row);
    const std::string count = CountLine(c.rows.empty() ? "6" : std::to_string(c.rows.size()) + "/6");
    EXPECT_EQ(Guest().Get(std::string("/a?") + c.query).body,
              Finished(GuestMenu() + Fragment("listing_search", {{"TERM", c.heading_term}}) + rows + "</PRE>", count))
        << c.query;
  }
}

// The names are in descending date_time order, so position i is LatestList index i.
const char* const kNewestFirst[] = {"Zulu", "Queen - Live", "ABBA - Gold", "Tom &amp; Jerry&#39;s &lt;Best&gt;",
                                   "Caf\xE9 Rock", "Best of Rock"};

TEST_F(ListingPagesTest, TheLatestAdditionsUpToTheLimit) {
  LoadLibrary(kLibrary);
  const struct {
    std::int32_t limit;
    int rows;
  } cases[] = {{20, 6}, {6, 6}, {3, 3}, {1, 1}, {0, 0}, {-2, 0}};
  // The page shows min(limit, 6) rows, and zero or negative limits give none. The heading repeats
  // the limit as set, even 20 or -2, and an empty page's count line falls back to the library
  // size.
  for (const auto& c : cases) {
    form->SetLatestLimit(c.limit);
    std::string user_rows, admin_rows;
    for (int i = 0; i < c.rows; ++i) {
      user_rows += UserRow(kNewestFirst[i], "l", i);
      admin_rows += AdminRow(kNewestFirst[i], "l", i);
    }
    // A limit above the library's size still heads the page.
    const std::string heading = Fragment("listing_latest", {{"COUNT", std::to_string(c.limit)}});
    const std::string count = CountLine(c.rows ? std::to_string(c.rows) + "/6" : "6");
    EXPECT_EQ(User().Get("/a?act=showlatest").body, Finished(UserMenu() + heading + user_rows + "</pre>", count))
        << c.limit;
    EXPECT_EQ(Admin().Get("/a?act=showlatest").body, Finished(AdminMenu() + heading + admin_rows + "</pre>", count))
        << c.limit;
  }
}

TEST_F(ListingPagesTest, AllNewestFirstWithAnEmptyLineAfterEachHalfOfTheLimit) {
  LoadLibrary(kLibrary);
  const struct {
    std::int32_t limit;
    std::vector<int> breaks_after;  // row numbers counted from 1
  } cases[] = {
      {4, {2, 4, 6}}, {5, {2, 4, 6}}, {6, {3, 6}}, {20, {}}, {1, {}}, {0, {}}, {-4, {}},
  };
  // A break follows every limit / 2 rows in integer division, the last row included. Limits 4 and
  // 5 give 2, hence breaks after rows 2, 4 and 6, while 6 gives 3. A limit of 20 gives 10, beyond
  // the six rows, and limits below 2 give no breaks.
  for (const auto& c : cases) {
    form->SetLatestLimit(c.limit);
    std::string rows;
    for (int i = 0; i < 6; ++i) {
      rows += UserRow(kNewestFirst[i], "l", i);
      if (std::find(c.breaks_after.begin(), c.breaks_after.end(), i + 1) != c.breaks_after.end()) rows += "<br>";
    }
    EXPECT_EQ(User().Get("/a?act=showalldate").body,
              Finished(UserMenu() + Fragment("listing_by_date") + rows + "</pre>", CountLine("6/6")))
        << c.limit;
  }
}

TEST_F(ListingPagesTest, WhoIsRefusedKeepsThePreviousCount) {
  LoadLibrary(kLibrary);
  Browser guest = Guest(), user = User();
  guest.Get("/a?s=rock");
  ASSERT_EQ(ResultCount, 2);
  const std::string count = CountLine("2/6");
  // Guests are refused all three date and random pages and users only the random one; none of
  // these refusals changes ResultCount.
  for (const char* target : {"/a?act=showlatest", "/a?act=showalldate", "/a?act=showrandom"})
    EXPECT_EQ(guest.Get(target).body, Finished(GuestMenu() + kUnauthorised, count)) << target;
  EXPECT_EQ(user.Get("/a?act=showrandom").body, Finished(UserMenu() + kUnauthorised, count));
  EXPECT_EQ(ResultCount, 2);
}

// The rows of an administrator's random page: each row's index with the name it shows.
std::vector<std::pair<int, std::string>> RandomRows(const std::string& page) {
  // Each row's index appears in three links. The regex captures all three and the test requires
  // them to be equal before it keeps the index with the name.
  std::vector<std::pair<int, std::string>> rows;
  const std::regex row(R"re(\[<a href="/a\?p=(\d+)" >play</a>\] <a href="/a\?a=(\d+)" >([^<]*)</a> \[<a href="a\?v=(\d+)">dl</a>\]<br>)re");
  for (std::sregex_iterator it(page.begin(), page.end(), row), end; it != end; ++it) {
    EXPECT_EQ((*it)[1], (*it)[2]);
    EXPECT_EQ((*it)[1], (*it)[4]);
    rows.emplace_back(std::stoi((*it)[1]), (*it)[3]);
  }
  return rows;
}

TEST_F(ListingPagesTest, RandomDrawsEveryEntryTheLastIncluded) {
  LoadLibrary({{"C:\\M\\a\\Alpha.m3u", 40000}, {"C:\\M\\b\\Beta.m3u", 40001}, {"C:\\M\\c\\Gamma.m3u", 40002}});
  const char* const by_name[] = {"Alpha", "Beta", "Gamma"};
  SetMaxRandom(300);
  Browser admin = Admin();
  // 300 draws from three entries, so the count line reads 300/3 and the heading sits right after
  // the menu.
  const std::string page = admin.Get("/a?act=showrandom").body;
  const std::string heading = Fragment("listing_random", {{"COUNT", "300"}});
  ASSERT_EQ(page.find(heading), AdminMenu().size());
  EXPECT_NE(page.find("</pre>" + CountLine("300/3") + kFooter + kClosingTags), std::string::npos);

  std::map<int, int> drawn;
  const auto rows = RandomRows(page);
  EXPECT_EQ(rows.size(), 300u);
  for (const auto& [index, name] : rows) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 3);
    EXPECT_EQ(name, by_name[index]);
    ++drawn[index];
  }
  // With 300 fair draws from three, missing one entry has a chance of about 10^-52.
  EXPECT_EQ(drawn.size(), 3u);
  // Index 2 is the top of the range, so draws that never reach the last entry would fail here.
  EXPECT_GT(drawn[2], 0) << "the last entry by name";
}

TEST_F(ListingPagesTest, RandomFromOneEntryNoneAndAnEmptyLibrary) {
  Browser admin = Admin();
  // An empty library: the heading and no rows; nothing was listed.
  ResultCount = 5;
  // With nothing loaded, the default MaxRandom of 10 heads the page, and the count line shows 0
  // despite the preset 5.
  EXPECT_EQ(admin.Get("/a?act=showrandom").body,
            Finished(AdminMenu() + Fragment("listing_random", {{"COUNT", "10"}}) + "</pre>", CountLine("0")));

  LoadLibrary({{"C:\\M\\Only.m3u", 40000}});
  SetMaxRandom(4);
  std::string rows;
  // One entry drawn four times gives four identical rows and a count of 4/1.
  for (int i = 0; i < 4; ++i) rows += AdminRow("Only", "", 0);
  EXPECT_EQ(admin.Get("/a?act=showrandom").body,
            Finished(AdminMenu() + Fragment("listing_random", {{"COUNT", "4"}}) + rows + "</pre>", CountLine("4/1")));

  SetMaxRandom(0);
  // With zero draws the count line falls back to the library size of 1, not the preset 5.
  ResultCount = 5;
  // No random link in the menu, and a page without rows.
  EXPECT_EQ(admin.Get("/a?act=showrandom").body,
            Finished(AdminMenu() + Fragment("listing_random", {{"COUNT", "0"}}) + "</pre>", CountLine("1")));
}

TEST_F(ListingPagesTest, TheCountLineWith120Playlists) {
  std::vector<TEntry> entries;
  for (int i = 0; i < 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Album %03d.m3u", i);
    entries.push_back({std::string("C:\\Music\\") + name, 40000.0 + i});
  }
  LoadLibrary(entries);
  form->SetLatestLimit(20);
  Browser admin = Admin();
  // Cuts out the count line, which runs from the last "<BR>" before the footer and closing tags up
  // to them.
  const auto count_line = [](const std::string& page) {
    const std::size_t end = page.size() - kFooter.size() - kClosingTags.size();
    const std::size_t start = page.rfind("<BR>", end - 5);
    return page.substr(start, end - start);
  };
  // The home page and a bare /a show the library size alone, while each listing shows its rows
  // over 120; random uses the default 10 draws.
  const struct {
    const char* target;
    std::string line;
  } cases[] = {
      {"/", CountLine("120")},
      {"/a?s=*", CountLine("120/120")},
      {"/a?s=album+11", CountLine("10/120")},  // Album 110 to Album 119
      {"/a?act=showlatest", CountLine("20/120")},
      {"/a?act=showalldate", CountLine("120/120")},
      {"/a?act=showrandom", CountLine("10/120")},
      {"/a", CountLine("120")},
  };
  for (const auto& c : cases) EXPECT_EQ(count_line(admin.Get(c.target).body), c.line) << c.target;
}

TEST_F(ListingPagesTest, APageWalksTheListsItIsGiven) {
  LoadLibrary(kLibrary);
  // Lists that a rebuild has since replaced: the page's rows and indices are theirs.
  const TMediaListsPtr old_lists = BuildMediaLists(
      {TFilePack::CreateFromDateTime("Old Times.m3u", "C:\\Old\\", 1, 0, 1000.0),
       TFilePack::CreateFromDateTime("Older.m3u", "C:\\Old\\", 1, 0, 900.0)});
  // Logs session s1 in as ann and snapshots it, then swaps in the two-entry lists before building
  // the page directly.
  Request("s1", "/", "uname=ann&pword=secret");
  TPageSnapshot snapshot = SnapshotOf("s1");
  snapshot.lists = old_lists;
  const TListing listing = SearchPage(snapshot, MakeRequest("s1", "/a", "s=old"));
  // The rows and indices come from the swapped lists in name order, with Old Times before Older
  // because a space sorts before "e".
  EXPECT_EQ(listing.page, HomeMenu(snapshot) + Fragment("listing_search", {{"TERM", "old"}}) +
                              AdminRow("Old Times", "", 0) + AdminRow("Older", "", 1) + "</PRE>");
  // counted and rows come back to the caller alongside the page text.
  EXPECT_TRUE(listing.counted);
  EXPECT_EQ(listing.rows, 2);
}

}  // namespace
}  // namespace tarvel::plugin
