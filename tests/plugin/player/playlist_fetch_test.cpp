// The playlist pages' shared fetch: pages that ask while a fetch is under way or just after it share
// it; a command sent to the player's thread while a long fetch runs there is handled between two of
// its slices.
#include "plugin/player/playlist_fetch.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eventually.h"
#include "gated_runs.h"
#include "host/player_state.h"
#include "plugin/player/plugin_record.h"
#include "plugin/player/winamp_requests.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {
namespace {

// A fetch whose runs are numbered from 1 (the number is the playlist's current entry) and each end
// only when the test lets them; a run may be told to fail.
class GatedPlaylist : public testing::GatedRuns {
 public:
  TPlaylist Run() {
    const int run = Next();
    return TPlaylist{run, {"run " + std::to_string(run)}};
  }
};

class SharedPlaylistTest : public ::testing::Test {
 protected:
  // Pages on threads of their own, each asking once; the runs they got, in the order they started.
  std::vector<std::future<int>> Pages(int count) {
    std::vector<std::future<int>> pages;
    for (int i = 0; i < count; ++i)
      pages.push_back(std::async(std::launch::async, [this] { return shared.Get()->current; }));
    return pages;
  }

  GatedPlaylist fetch;
  std::chrono::steady_clock::time_point now;
  TSharedPlaylist shared{[this] { return fetch.Run(); }, [this] { return now; }};
};

TEST_F(SharedPlaylistTest, ManyPagesShareOneFetchAndTheOneJustEnded) {
  std::vector<std::future<int>> pages = Pages(16);
  fetch.WaitBegun(1);
  fetch.Release(1);
  for (auto& page : pages) EXPECT_EQ(page.get(), 1);
  EXPECT_EQ(fetch.Begun(), 1);

  now += kPlaylistKept - std::chrono::milliseconds(1);
  EXPECT_EQ(shared.Get()->current, 1) << "ended just now";
  now += std::chrono::milliseconds(1);
  fetch.Release(2);
  EXPECT_EQ(shared.Get()->current, 2) << "ended too long ago";
  EXPECT_EQ(fetch.Begun(), 2);
}

TEST_F(SharedPlaylistTest, AfterACommandSteeredThePlayerPagesAskAnew) {
  fetch.Release(1);
  EXPECT_EQ(shared.Get()->current, 1);
  shared.Changed();
  std::future<int> second = std::async(std::launch::async, [this] { return shared.Get()->current; });
  fetch.WaitBegun(2);
  // A fetch under way from before a change is no page's after it.
  shared.Changed();
  std::future<int> third = std::async(std::launch::async, [this] { return shared.Get()->current; });
  fetch.WaitBegun(3);
  fetch.Release(3);
  EXPECT_EQ(second.get(), 2);
  EXPECT_EQ(third.get(), 3);
  EXPECT_EQ(shared.Get()->current, 3) << "the later fetch is the one kept";
}

TEST_F(SharedPlaylistTest, AFailedFetchIsNotKeptAndTheNextPageAsksAnew) {
  fetch.FailRun(1);
  std::future<int> page = std::async(std::launch::async, [this] { return shared.Get()->current; });
  fetch.WaitBegun(1);
  fetch.Release(1);
  EXPECT_THROW(page.get(), std::runtime_error);
  fetch.Release(2);
  EXPECT_EQ(shared.Get()->current, 2);
}

constexpr unsigned kSlice = platform::kWmUser + 905;
constexpr unsigned kQuit = platform::kWmUser + 906;

// The stand-in player with a long playlist, and beside its window, on its thread, the window that
// serves the fetch's slices as the main form's does. The player's thread notes, for each NEXT it
// handles, how many titles it had been asked for by then.
class PlayerWithSlices {
 public:
  explicit PlayerWithSlices(int entries) {
    std::promise<void> ready;
    thread_ = std::thread([this, entries, &ready] {
      host::TPlayerState state([] { return std::int64_t{0}; });
      for (int i = 0; i < entries; ++i) state.AddFile("Z:\\music\\" + std::to_string(i) + ".mp3");
      platform::MessageWindow player([&](unsigned message, std::uintptr_t wparam, std::intptr_t lparam) -> std::intptr_t {
        if (message == kQuit) {
          platform::post_quit_message(0);
          return 0;
        }
        if (message == platform::kWmUser && lparam == IPC_GETPLAYLISTTITLE) {
          if (static_cast<int>(wparam) == kPlaylistSlice) {
            // Inside the second slice: the command is sent now, and waits for this slice's end.
            slice_begun = true;
            test::eventually([this] { return command_sent.load(); });
          }
          ++titles_asked;
        }
        if (message == platform::kWmCommand && wparam == WINAMP_BUTTON5) next_after_titles = titles_asked.load();
        return state.Answer(message, wparam, lparam);
      });
      platform::MessageWindow form([](unsigned message, std::uintptr_t wparam, std::intptr_t) -> std::intptr_t {
        if (message == kSlice) ServePlaylistSlice(wparam);
        return 0;
      });
      player_ = player.handle();
      form_ = form.handle();
      ready.set_value();
      platform::run_message_loop();
    });
    ready.get_future().get();
  }
  ~PlayerWithSlices() {
    (void)platform::post_message(player_, kQuit, 0, 0);
    thread_.join();
  }

  platform::WindowHandle player_ = nullptr;
  platform::WindowHandle form_ = nullptr;
  std::atomic<bool> slice_begun{false};
  std::atomic<bool> command_sent{false};
  std::atomic<int> titles_asked{0};
  std::atomic<int> next_after_titles{-1};

 private:
  std::thread thread_;
};

TEST(PlaylistFetch, ACommandSentDuringALongFetchIsHandledBetweenTwoSlices) {
  const int entries = kPlaylistSlice * 8;
  PlayerWithSlices player(entries);
  Plugin.hwndParent = player.player_;
  HandPlaylistSlicesTo(player.form_, kSlice);
  std::future<TPlaylist> fetched = std::async(std::launch::async, FetchPlaylist);
  ASSERT_TRUE(test::eventually([&] { return player.slice_begun.load(); }));
  std::thread command([&] {
    player.command_sent = true;
    SendWinampCommand(WINAMP_BUTTON5);
  });
  const TPlaylist playlist = fetched.get();
  command.join();
  HandPlaylistSlicesTo(nullptr, 0);
  Plugin.hwndParent = nullptr;

  ASSERT_EQ(playlist.titles.size(), static_cast<std::size_t>(entries));
  EXPECT_EQ(playlist.titles.front(), "0");
  EXPECT_EQ(playlist.titles.back(), std::to_string(entries - 1));
  EXPECT_GE(player.next_after_titles, 2 * kPlaylistSlice);
  EXPECT_LT(player.next_after_titles, entries) << "handled while the fetch went on";
}

}  // namespace
}  // namespace tarvel::plugin
