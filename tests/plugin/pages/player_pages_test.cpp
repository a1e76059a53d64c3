// The player's commands and the playlist page.
#include "plugin/pages/player_pages.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "player_fixture.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixtures and their helpers

std::string Added(const std::string& name) { return Fragment("player_added", {{"NAME", name}}); }
std::string Playing(const std::string& name) { return Fragment("player_playing", {{"NAME", name}}); }
std::string Button(const std::string& text) { return Fragment("player_button", {{"BUTTON", text}}); }
// A playlist row as administrators see it, with its jump link, and as the other levels see it; the
// current entry is shown strong.
std::string JumpRow(int index, const std::string& entry) {
  return Fragment("playlist_jump_row", {{"INDEX", std::to_string(index)}, {"ENTRY", entry}});
}
std::string Row(const std::string& entry) { return Fragment("playlist_row", {{"ENTRY", entry}}); }
std::string Current(const std::string& entry) { return Fragment("playlist_current", {{"ENTRY", entry}}); }

TEST_F(PlayerPagesTest, EnqueueAddsTheChosenPlaylistByCopyData) {
  Browser admin = NewBrowser(port);
  test::HttpReply reply = admin.Get("/a?a=0");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, BackHead(10) + Added("Abba") + kFooter + kClosingTags);
  PlayerSnapshot state = State();
  ASSERT_EQ(state.paths.size(), 7u);
  EXPECT_EQ(state.paths[5], media + "Abba\\01 Waterloo.mp3");
  EXPECT_EQ(state.titles[6], "ABBA - SOS");
  EXPECT_EQ(state.mode, Mode::Stopped) << "enqueue does not start";

  // No number reads as the first entry; the name is cut at its first "." and escaped.
  const struct {
    std::string target;
    std::string shown;
    std::size_t added;
  } cases[] = {
      {"/a?a=abc", "Abba", 2},
      {"/a?a=1", "Best", 1},
      {"/a?a=3", "R&amp;B", 1},
      {"/a?al=" + std::to_string(LatestIndexOf("Best.Of.m3u")), "Best", 1},
  };
  for (const auto& c : cases) {
    const std::size_t before = State().paths.size();
    EXPECT_EQ(admin.Get(c.target).body, BackHead(10) + Added(c.shown) + kFooter + kClosingTags)
        << c.target;
    EXPECT_EQ(State().paths.size(), before + c.added) << c.target;
  }
}

TEST_F(PlayerPagesTest, PlayNowEmptiesThePlaylistAddsTheAlbumAndStarts) {
  Browser admin = NewBrowser(port);
  EXPECT_EQ(admin.Get("/a?p=1").body, BackHead(10) + Playing("Best.Of.m3u") + kFooter + kClosingTags);
  PlayerSnapshot state = State();
  EXPECT_EQ(state.paths, std::vector<std::string>{media + "Best\\one.mp3"});
  EXPECT_EQ(state.mode, Mode::Playing);
  EXPECT_EQ(state.position, 0);
  EXPECT_EQ(state.output_ms, 0);

  player->now_ms += 4000;
  EXPECT_EQ(admin.Get("/a?pl=" + std::to_string(LatestIndexOf("Abba.m3u"))).body,
            BackHead(10) + Playing("Abba.m3u") + kFooter + kClosingTags);
  state = State();
  EXPECT_EQ(state.titles, (std::vector<std::string>{"ABBA - Waterloo", "ABBA - SOS"}));
  EXPECT_EQ(state.mode, Mode::Playing);
  EXPECT_EQ(state.output_ms, 0) << "started anew";
}

TEST_F(PlayerPagesTest, AnIndexOutsideTheListLeavesTheHeadAloneAndThePlayerUntouched) {
  Browser admin = NewBrowser(port);
  const PlayerSnapshot before = State();
  for (const char* target : {"/a?a=4", "/a?a=-1", "/a?al=4", "/a?p=4", "/a?pl=99", "/a?pl=-5"}) {
    test::HttpReply reply = admin.Get(target);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.body, BackHead(10) + kFooter + kClosingTags) << target;
  }
  EXPECT_TRUE(State() == before);
}

TEST_F(PlayerPagesTest, EveryLevelButAdministratorIsRefusedAndThePlayerUntouched) {
  ReplaceUsers(kUsers);
  Browser guest = NewBrowser(port);
  guest.Get("/");
  Browser user = LoggedIn("bob", "pw");
  const PlayerSnapshot before = State();
  for (Browser* browser : {&guest, &user}) {
    for (const char* target : {"/a?a=0", "/a?p=1", "/a?al=0", "/a?pl=0", "/a?act=prev", "/a?act=play",
                               "/a?act=pause", "/a?act=next", "/a?jt=1"}) {
      test::HttpReply reply = browser->Get(target);
      EXPECT_EQ(reply.status, 200) << target;
      EXPECT_EQ(reply.body, Menu(*browser) + kUnauthorised + kFooter + kClosingTags) << target;
    }
  }
  EXPECT_TRUE(State() == before);

  Browser admin = LoggedIn("ann", "secret");
  EXPECT_EQ(admin.Get("/a?act=play").body, BackHead(2) + Button("PLAY") + kFooter + kClosingTags);
  EXPECT_EQ(State().mode, Mode::Playing);
}

// A player whose thread is stuck fails the request with the server's 500 instead of holding its
// thread for ever; once it answers again, so do the pages.
TEST_F(PlayerPagesTest, APlayerThatDoesNotAnswerGivesTheErrorAnswer) {
  Browser admin = NewBrowser(port);
  std::mutex mutex;
  std::condition_variable changed;
  bool stuck = false, release = false;
  std::thread blocker([&] {
    player->Run([&](TPlayerState&) {
      std::unique_lock<std::mutex> lock(mutex);
      stuck = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return stuck; });
  }
  const auto before = std::chrono::steady_clock::now();
  admin.timeout_ms = 30000;
  const test::HttpReply reply = admin.Get("/a?act=next");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "The player did not answer within 10 seconds.");
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  blocker.join();
  EXPECT_EQ(State().position, 0);  // the withdrawn command never reached the player
  EXPECT_EQ(admin.Get("/a?act=next").status, 200);
  EXPECT_EQ(State().position, 1);
}

TEST_F(PlayerPagesTest, TheTransportButtonsSteerThePlayer) {
  Browser admin = NewBrowser(port);
  Send(platform::kWmUser, 1, IPC_SETPLAYLISTPOS);
  const struct {
    const char* target;
    const char* text;
    std::int64_t advance_ms;  // the clock moves on before the request
    Mode mode;
    int position;
    std::int64_t output_ms;
  } steps[] = {
      {"/a?act=play", "PLAY", 0, Mode::Playing, 1, 0},
      {"/a?act=pause", "PAUSE", 5000, Mode::Paused, 1, 5000},
      {"/a?act=pause", "PAUSE", 3000, Mode::Playing, 1, 5000},  // on again from where it paused
      {"/a?act=next", "NEXT", 1000, Mode::Playing, 2, 0},
      {"/a?act=prev", "PREVIOUS", 1000, Mode::Playing, 1, 0},
      {"/a?act=prev", "PREVIOUS", 1000, Mode::Playing, 0, 0},
      {"/a?act=prev", "PREVIOUS", 1000, Mode::Playing, 0, 0},  // nothing before the first
  };
  for (const auto& step : steps) {
    player->now_ms += step.advance_ms;
    EXPECT_EQ(admin.Get(step.target).body,
              BackHead(2) + Button(step.text) + kFooter + kClosingTags) << step.target;
    const PlayerSnapshot state = State();
    EXPECT_EQ(state.mode, step.mode) << step.target;
    EXPECT_EQ(state.position, step.position) << step.target;
    EXPECT_EQ(state.output_ms, step.output_ms) << step.target;
  }
}

TEST_F(PlayerPagesTest, AJumpSetsTheCurrentEntryAndPressesPlay) {
  Browser admin = NewBrowser(port);
  const std::string page = BackHead(0) + kFooter + kClosingTags;  // back at once, nothing of its own
  EXPECT_EQ(admin.Get("/a?jt=4").body, page);
  player->now_ms += 2000;
  PlayerSnapshot state = State();
  EXPECT_EQ(state.position, 4);
  EXPECT_EQ(state.mode, Mode::Playing);
  EXPECT_EQ(state.output_ms, 2000);

  // Not a number after "jt=" at the start of the query: nothing is sent, so play is not pressed either.
  for (const char* target : {"/a?x=1&jt=2", "/a?jt=abc", "/a?jt=", "/a?jt=2&x=1"}) {
    EXPECT_EQ(admin.Get(target).body, page) << target;
    EXPECT_TRUE(State() == state) << target;
  }
  // Outside the playlist the player keeps its entry; play is pressed all the same.
  for (const char* target : {"/a?jt=5", "/a?jt=-1", "/a?jt=2147483647"}) {
    EXPECT_EQ(admin.Get(target).body, page) << target;
    EXPECT_EQ(State().position, 4) << target;
    EXPECT_EQ(State().output_ms, 0) << target;
  }
}

TEST_F(PlayerPagesTest, ThePlaylistWithJumpLinksForAdministratorsOnly) {
  ReplaceUsers(kUsers);
  Send(platform::kWmUser, 1, IPC_SETPLAYLISTPOS);
  const std::string head = Fragment("playlist_heading");
  Browser admin = LoggedIn("ann", "secret");
  EXPECT_EQ(admin.Get("/a?act=spl").body,
            Menu(admin) + head + JumpRow(0, "1 Queen - Bicycle Race") +
                JumpRow(1, Current("2 AC/DC - Back &lt;in&gt; Black &amp; Blue")) + JumpRow(2, "3 Stream") +
                JumpRow(3, "4 d") + JumpRow(4, "5 E") + "</pre>" + kFooter + kClosingTags);

  const std::string plain = head + Row("1 Queen - Bicycle Race") +
                            Row(Current("2 AC/DC - Back &lt;in&gt; Black &amp; Blue")) + Row("3 Stream") + Row("4 d") +
                            Row("5 E") + "</pre>";
  Browser guest = NewBrowser(port);
  guest.Get("/");
  EXPECT_EQ(guest.Get("/a?act=spl").body, Menu(guest) + plain + kFooter + kClosingTags);
  Browser user = LoggedIn("bob", "pw");
  EXPECT_EQ(user.Get("/a?act=spl").body, Menu(user) + plain + kFooter + kClosingTags);

  // An empty playlist: the menu alone, once the pages no longer share the fetch from before.
  Send(platform::kWmUser, 0, IPC_DELETE);
  Advance(kPlaylistKept);
  EXPECT_EQ(guest.Get("/a?act=spl").body, Menu(guest) + kFooter + kClosingTags);
}

}  // namespace
}  // namespace tarvel::plugin
