#pragma once
// The pages that steer or watch the player, through the form's real server, with the stand-in player
// answering on a thread of its own as the player's user-interface thread does.
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/player_state.h"
#include "plugin/player/plugin_record.h"
#include "plugin/pages/page_frame.h"
#include "plugin/player/winamp_requests.h"
#include "plugin_fixture.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin::testing {

using host::TPlayerState;
using Mode = TPlayerState::Mode;

inline constexpr unsigned kRunOnPlayer = platform::kWmUser + 900;
inline constexpr unsigned kQuitPlayer = platform::kWmUser + 901;

// The stand-in player's window on its own thread, answering from a TPlayerState whose clock the test sets.
class PlayerThread {
 public:
  PlayerThread() {
    std::promise<platform::WindowHandle> ready;
    std::future<platform::WindowHandle> handle = ready.get_future();
    thread_ = std::thread([this, &ready] {
      TPlayerState state([this] { return now_ms.load(); });
      platform::MessageWindow window([&state](unsigned message, std::uintptr_t wparam,
                                              std::intptr_t lparam) -> std::intptr_t {
        if (message == kRunOnPlayer) {
          (*reinterpret_cast<const std::function<void(TPlayerState&)>*>(lparam))(state);
          return 0;
        }
        if (message == kQuitPlayer) {
          platform::post_quit_message(0);
          return 0;
        }
        return state.Answer(message, wparam, lparam);
      });
      ready.set_value(window.handle());
      platform::run_message_loop();
    });
    handle_ = handle.get();
  }
  ~PlayerThread() {
    (void)platform::post_message(handle_, kQuitPlayer, 0, 0);
    thread_.join();
  }

  platform::WindowHandle Handle() const { return handle_; }
  // Runs on the player's thread; returns once it has.
  void Run(const std::function<void(TPlayerState&)>& work) {
    platform::send_message(handle_, kRunOnPlayer, 0, reinterpret_cast<std::intptr_t>(&work));
  }

  std::atomic<std::int64_t> now_ms{1000000};

 private:
  std::thread thread_;
  platform::WindowHandle handle_ = nullptr;
};

struct PlayerSnapshot {
  Mode mode = Mode::Stopped;
  int position = 0;
  std::int64_t output_ms = 0;
  std::vector<std::string> paths;
  std::vector<std::string> titles;

  bool operator==(const PlayerSnapshot& other) const {
    return mode == other.mode && position == other.position && output_ms == other.output_ms &&
           paths == other.paths && titles == other.titles;
  }
};

inline const TUsersList kUsers = {"ann secret (ADMIN)", "bob pw (USER)"};

// The player's starting playlist: five entries, one title to be escaped, one without #EXTINF.
inline const char* const kStartPlaylist =
    "#EXTM3U\r\n#EXTINF:245,Queen - Bicycle Race\r\nZ:\\music\\a.mp3\r\n#EXTINF:180,AC/DC - Back <in> Black & Blue\r\n"
    "b.mp3\r\n#EXTINF:-1,Stream\r\nc.mp3\r\nd.mp3\r\n#EXTINF:60,E\r\ne.mp3\r\n";

class PlayerPagesTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    player = std::make_unique<PlayerThread>();
    Plugin.hwndParent = player->Handle();

    // The media library, by name: Abba.m3u 0, Best.Of.m3u 1, Queen.m3u 2, R&B.m3u 3.
    media = folder + "media\\";
    Write(media + "Abba\\Abba.m3u",
          "#EXTM3U\r\n#EXTINF:245,ABBA - Waterloo\r\n01 Waterloo.mp3\r\n#EXTINF:200,ABBA - SOS\r\n02 SOS.mp3\r\n");
    Write(media + "Best\\Best.Of.m3u", "#EXTINF:100,Various - One\r\none.mp3\r\n");
    Write(media + "Queen\\Queen.m3u", "#");
    Write(media + "Queen\\01 One.mp3", std::string(1048576, 'x'));
    Write(media + "Queen\\CD1\\02 Intro.mp3", std::string(524288, 'x'));
    Write(media + "Queen\\README", std::string(100, 'x'));
    Write(media + "Queen\\Rock & Roll.txt", "");
    Write(media + "RnB\\R&B.m3u", "x.mp3\r\n");
    TSettingsValues values = Settings();
    values.MediaPath = media;
    ReplaceSettings(values);
    state->MediaDatabase.RebuildDatabase();
    ASSERT_EQ(state->MediaDatabase.Lists()->FileList.size(), 4u);

    Write(folder + "start.m3u", kStartPlaylist);
    const std::string start = folder + "start.m3u";
    player->Run([&start](TPlayerState& state) { state.AddFile(start); });
    ASSERT_EQ(State().paths.size(), 5u);
    WriteFormat("%1 - %2");
    port = StartServer();
  }

  void TearDown() override {
    PluginFixture::TearDown();  // the server first: no request may still be sending to the player
    Plugin.hwndParent = nullptr;
    player.reset();
  }

  static void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(test::native(path)).parent_path());
    WriteFile(path, bytes);
  }
  void WriteFormat(const std::string& format) {
    Write(folder + "winamp.ini", "[Nullsoft MPEG Decoder]\r\nid3_format_string=" + format + "\r\n");
  }

  PlayerSnapshot State() {
    PlayerSnapshot snapshot;
    player->Run([&snapshot](TPlayerState& state) {
      snapshot.mode = state.CurrentMode();
      snapshot.position = state.Position();
      snapshot.output_ms = state.OutputMilliseconds();
      for (const TPlayerState::Entry& entry : state.Entries()) {
        snapshot.paths.push_back(entry.path);
        snapshot.titles.push_back(entry.title);
      }
    });
    return snapshot;
  }
  void Send(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    player->Run([=](TPlayerState& state) { state.Answer(message, wparam, lparam); });
  }

  std::int32_t LatestIndexOf(const std::string& name) {
    const auto& latest = state->MediaDatabase.Lists()->LatestList;
    for (std::size_t i = 0; i < latest.size(); ++i)
      if (latest[i]->Name == name) return static_cast<std::int32_t>(i);
    ADD_FAILURE() << name;
    return -1;
  }

  // The home menu of the browser's session, as its log-in left it: that of a session that started
  // with the same credentials.
  std::string Menu(const Browser& browser) {
    const std::string session = "menu of " + browser.cookie;
    Request(session, "/", credentials_[browser.cookie]);
    return HomeMenu(SnapshotOf(session));
  }
  Browser LoggedIn(const std::string& name, const std::string& password) {
    Browser browser = NewBrowser(port);
    browser.Post("/login", "uname=" + name + "&pword=" + password);
    credentials_[browser.cookie] = "uname=" + name + "&pword=" + password;
    return browser;
  }

  std::unique_ptr<PlayerThread> player;
  std::string media;
  unsigned short port = 0;

 private:
  std::map<std::string, std::string> credentials_;  // of the browsers logged in, by their cookies
};

}  // namespace tarvel::plugin::testing
