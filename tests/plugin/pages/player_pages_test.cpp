// The player's commands, the playlist, monitor and album pages through the form's real server, with the
// stand-in player answering on a thread of its own as the player's user-interface thread does.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "host/player_state.h"
#include "plugin/monitor_page.h"
#include "plugin/plugin_globals.h"
#include "plugin/winamp_link.h"
#include "plugin_fixture.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers
using host::TPlayerState;
using Mode = TPlayerState::Mode;

constexpr unsigned kRunOnPlayer = platform::kWmUser + 900;
constexpr unsigned kQuitPlayer = platform::kWmUser + 901;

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
    platform::post_message(handle_, kQuitPlayer, 0, 0);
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

const TUsersList kUsers = {"ann secret (ADMIN)", "bob pw (USER)"};

// The player's starting playlist: five entries, one title to be escaped, one without #EXTINF.
const char* const kStartPlaylist =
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
    form->MediaDatabase.RebuildDatabase();
    ASSERT_EQ(form->MediaDatabase.Lists()->FileList.size(), 4u);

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
    const auto& latest = form->MediaDatabase.Lists()->LatestList;
    for (std::size_t i = 0; i < latest.size(); ++i)
      if (latest[i]->Name == name) return static_cast<std::int32_t>(i);
    ADD_FAILURE() << name;
    return -1;
  }

  std::string Menu(const Browser& browser) {
    std::string page;
    form->HomeMenu(MakeRequest(browser.cookie), page);
    return page;
  }
  std::string BackHead(int seconds) {
    std::string page;
    form->RefreshBackHead(seconds, page);
    return page;
  }
  Browser LoggedIn(const std::string& name, const std::string& password) {
    Browser browser = NewBrowser(port);
    browser.Post("/login", "uname=" + name + "&pword=" + password);
    return browser;
  }

  std::unique_ptr<PlayerThread> player;
  std::string media;
  unsigned short port = 0;
};

TEST_F(PlayerPagesTest, EnqueueAddsTheChosenPlaylistByCopyData) {
  Browser admin = NewBrowser(port);
  test::HttpReply reply = admin.Get("/a?a=0");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, BackHead(10) + "Added <STRONG>Abba</STRONG>" + kFooter + kClosingTags);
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
    EXPECT_EQ(admin.Get(c.target).body, BackHead(10) + "Added <STRONG>" + c.shown + "</STRONG>" + kFooter + kClosingTags)
        << c.target;
    EXPECT_EQ(State().paths.size(), before + c.added) << c.target;
  }
}

TEST_F(PlayerPagesTest, PlayNowEmptiesThePlaylistAddsTheAlbumAndStarts) {
  Browser admin = NewBrowser(port);
  EXPECT_EQ(admin.Get("/a?p=1").body, BackHead(10) + "Playing <STRONG>Best.Of.m3u</STRONG>" + kFooter + kClosingTags);
  PlayerSnapshot state = State();
  EXPECT_EQ(state.paths, std::vector<std::string>{media + "Best\\one.mp3"});
  EXPECT_EQ(state.mode, Mode::Playing);
  EXPECT_EQ(state.position, 0);
  EXPECT_EQ(state.output_ms, 0);

  player->now_ms += 4000;
  EXPECT_EQ(admin.Get("/a?pl=" + std::to_string(LatestIndexOf("Abba.m3u"))).body,
            BackHead(10) + "Playing <STRONG>Abba.m3u</STRONG>" + kFooter + kClosingTags);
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
  EXPECT_EQ(admin.Get("/a?act=play").body, BackHead(2) + "<STRONG>PLAY</STRONG>" + kFooter + kClosingTags);
  EXPECT_EQ(State().mode, Mode::Playing);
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
              BackHead(2) + "<STRONG>" + step.text + "</STRONG>" + kFooter + kClosingTags) << step.target;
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
  const std::string head = "<BR>Showing Current Playlist<BR><BR><pre>";
  Browser admin = LoggedIn("ann", "secret");
  EXPECT_EQ(admin.Get("/a?act=spl").body,
            Menu(admin) + head + "<a href=\"/a?jt=0\">1 Queen - Bicycle Race</a><br>" +
                "<a href=\"/a?jt=1\"><strong>2 AC/DC - Back &lt;in&gt; Black &amp; Blue</strong></a><br>" +
                "<a href=\"/a?jt=2\">3 Stream</a><br><a href=\"/a?jt=3\">4 d</a><br><a href=\"/a?jt=4\">5 E</a><br>" +
                "</pre>" + kFooter + kClosingTags);

  const std::string plain = head + "1 Queen - Bicycle Race<br><strong>2 AC/DC - Back &lt;in&gt; Black &amp; Blue"
                                   "</strong><br>3 Stream<br>4 d<br>5 E<br></pre>";
  Browser guest = NewBrowser(port);
  guest.Get("/");
  EXPECT_EQ(guest.Get("/a?act=spl").body, Menu(guest) + plain + kFooter + kClosingTags);
  Browser user = LoggedIn("bob", "pw");
  EXPECT_EQ(user.Get("/a?act=spl").body, Menu(user) + plain + kFooter + kClosingTags);

  // An empty playlist: the menu alone.
  Send(platform::kWmUser, 0, IPC_DELETE);
  EXPECT_EQ(guest.Get("/a?act=spl").body, Menu(guest) + kFooter + kClosingTags);
}

TEST(MonitorTime, MinutesAndSeconds) {
  const struct {
    std::int32_t seconds;
    const char* text;
  } seconds[] = {{0, "00:00"}, {5, "00:05"}, {65, "01:05"}, {245, "04:05"}, {600, "10:00"},
                 {6000, "100:00"}, {6015, "100:15"}, {-1, "Error"}};
  for (const auto& c : seconds) EXPECT_EQ(SecToMinSec(c.seconds), c.text) << c.seconds;
  const struct {
    std::int32_t ms;
    const char* text;
  } milliseconds[] = {{0, "00:00"},       {499, "00:00"},  {500, "00:00"},  {501, "00:01"},
                      {1500, "00:02"},    {2500, "00:02"}, {3500, "00:04"}, {65400, "01:05"},
                      {6005000, "100:05"}, {-1, "Error"}};
  for (const auto& c : milliseconds) EXPECT_EQ(MsToMinSec(c.ms), c.text) << c.ms;
}

const std::string kMonitorHead =
    "<HTML><head><title>Tarvel by brakenfold</title><meta http-equiv=\"refresh\" content=\"1; url=/a?act=monitor\">"
    "</head><BODY BGCOLOR=\"#FFFFFF\" TEXT=\"#000000\" LINK=\"#0000FF\" ALINK=\"#0000FF\" VLINK=\"#0080FF\"><font "
    "face=\"Arial, Helvetica, sans-serif\">";
const std::string kMonitorFooter =
    "<h5 align=\"center\"><a href=\"http://tarvel.example/\" target=\"_blank\">Tarvel Tarvel v2.1 by brakenfold</a>"
    "</h5>";
const std::string kAdminHeader =
    "<a href=\"/\">-HOME-</a><br><a href=\"/a?act=prev\">-PREV-</a>&nbsp;<a href=\"/a?act=play\">-PLAY-</a>&nbsp;"
    "<a href=\"/a?act=pause\">-PAUSE-</a>&nbsp;<a href=\"/a?act=next\">-NEXT-</a>";
const std::string kGuestHeader = "<a href=\"/\">-HOME-</a>";

std::string BuiltInMonitor(const std::string& time, const std::string& header, const std::string& kbps,
                           const std::string& title) {
  return "<table width=\"99%\" height=\"95%\" border=\"0\"><tr><td height=\"10\"><table width=\"100%\" "
         "border=\"0\"><tr valign=\"top\"><td width=\"25%\">" + time + "</td><td align=\"center\" width=\"25%\">" +
         header + "</td><td align=\"right\" width=\"25%\">" + kbps + "</td></tr></table></td></tr><tr><td "
         "align=\"center\" height=\"100%\"><font size=\"7\">" + title + "</font></td></tr><tr><td height=\"10\" "
         "align=\"center\" valign=\"bottom\"><!--COPYRIGHT--></td></tr></table>\r\n";
}

TEST_F(PlayerPagesTest, TheMonitorFromTheBuiltInTemplate) {
  ReplaceUsers(kUsers);
  // Stopped, at an entry whose title needs escaping; a guest gets the HOME link alone.
  Send(platform::kWmUser, 1, IPC_SETPLAYLISTPOS);
  Browser guest = NewBrowser(port);
  test::HttpReply reply = guest.Get("/a?act=monitor");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, kMonitorHead +
                            BuiltInMonitor("Stopped / 03:00", kGuestHeader, "0kbps",
                                           "AC/DC - Back &lt;in&gt; Black &amp; Blue") +
                            kMonitorFooter + kClosingTags);

  Browser admin = LoggedIn("ann", "secret");
  Send(platform::kWmUser, 0, IPC_SETPLAYLISTPOS);
  admin.Get("/a?act=play");
  player->now_ms += 65400;
  EXPECT_EQ(admin.Get("/a?act=monitor").body,
            kMonitorHead + BuiltInMonitor("01:05 / 04:05", kAdminHeader, "128kbps", "Queen - Bicycle Race") +
                kMonitorFooter + kClosingTags);

  // A track whose length the player does not know, more than 100 minutes in.
  admin.Get("/a?jt=2");
  player->now_ms += 6005000;
  EXPECT_EQ(guest.Get("/a?act=monitor").body,
            kMonitorHead + BuiltInMonitor("100:05 / Error", kGuestHeader, "128kbps", "Stream") + kMonitorFooter +
                kClosingTags);
}

TEST_F(PlayerPagesTest, TheMonitorFromATemplateFile) {
  Browser admin = NewBrowser(port);
  admin.Get("/a?act=play");
  player->now_ms += 65400;
  const std::string time = "01:05 / 04:05";

  // LF line ends go out as CR LF; the owner's HTML stays as it is, tags match in any case.
  const std::string split_template =
      "<p class=\"a&amp;b\"><!--Artist--></p>\n<p><!--TRACK-->|<!--tracknum-->|<!--YEAR-->|<!--GENRE-->|"
      "<!--ALBUM--></p>\n<p><!--Header--> <!--TRACK_KBPS--> <!--track_timedisplay--> <!--COPYRIGHT--></p>\n";
  const struct {
    std::string format;  // the player's title format; empty leaves the split tags unfilled
    std::string file;
    std::string page;
  } cases[] = {
      {"%1 - %2", split_template,
       "<p class=\"a&amp;b\">Queen</p>\r\n<p>Bicycle Race||||</p>\r\n<p>" + kAdminHeader + " 128kbps " + time +
           " <!--COPYRIGHT--></p>\r\n"},
      {"", split_template,
       "<p class=\"a&amp;b\"><!--Artist--></p>\r\n<p><!--TRACK-->|<!--tracknum-->|<!--YEAR-->|<!--GENRE-->|"
       "<!--ALBUM--></p>\r\n<p>" + kAdminHeader + " 128kbps " + time + " <!--COPYRIGHT--></p>\r\n"},
      // The title tag in lower case does not count as the title tag: the split fills in, the tag stays.
      {"%1 - %2", "<!--track_title--> <!--ARTIST-->\r\n", "<!--track_title--> Queen\r\n"},
      // In capitals it takes the whole title, and the split tags stay.
      {"%1 - %2", "<!--TRACK_TITLE--> <!--ARTIST--> <!--Track_Title-->", "Queen - Bicycle Race <!--ARTIST--> "
                                                                         "Queen - Bicycle Race\r\n"},
      {"%2 (%1)", "<!--ARTIST-->/<!--TRACK-->\r\n", "/\r\n"},  // a title that does not follow the format
  };
  for (const auto& c : cases) {
    WriteFormat(c.format);
    Write(folder + "Tarvel_mon.htm", c.file);
    EXPECT_EQ(admin.Get("/a?act=monitor").body, kMonitorHead + c.page + kMonitorFooter + kClosingTags) << c.file;
  }

  // The split parts are escaped as the title is.
  WriteFormat("%1 - %2");
  Write(folder + "Tarvel_mon.htm", "<!--ARTIST-->|<!--TRACK-->");
  admin.Get("/a?jt=1");
  EXPECT_EQ(admin.Get("/a?act=monitor").body,
            kMonitorHead + "AC/DC|Back &lt;in&gt; Black &amp; Blue\r\n" + kMonitorFooter + kClosingTags);

  // Removing the file brings the built-in template back on the next page.
  std::filesystem::remove(test::native(folder + "Tarvel_mon.htm"));
  EXPECT_NE(admin.Get("/a?act=monitor").body.find("<font size=\"7\">AC/DC - Back &lt;in&gt;"), std::string::npos);
}

class AlbumPageTest : public PlayerPagesTest {
 protected:
  void EnableDownloads() {
    TSettingsValues values = Settings();
    values.EnableDownloads = true;
    ReplaceSettings(values);
    WriteFile(folder + "Kofter.exe", "");
  }

  // The page, with the files' lines sorted, since the folder walk keeps the file system's order.
  static std::string WithSortedFiles(std::string page) {
    const std::size_t start = page.find("<pre>");
    const std::size_t end = page.find("</pre>");
    if (start == std::string::npos || end == std::string::npos) return page;
    std::vector<std::string> lines;
    const std::string block = page.substr(start + 5, end - start - 5);
    for (std::size_t at = 0; at < block.size();) {
      const std::size_t br = block.find("<br>", at);
      lines.push_back(block.substr(at, br + 4 - at));
      at = br + 4;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string& line : lines) sorted += line;
    return page.substr(0, start + 5) + sorted + page.substr(end);
  }

  const std::string queen_files =
      "<BR>Viewing <STRONG>Queen</STRONG><br><br><pre>01 One.mp3<br>CD1\\02 Intro.mp3<br>Queen.m3u<br>"
      "Rock &amp; Roll.txt<br></pre><br>";
};

TEST_F(AlbumPageTest, TheFilesOfTheAlbumFolderWithTheEstimateAndTheZipLink) {
  EnableDownloads();
  Browser admin = NewBrowser(port);
  EXPECT_EQ(WithSortedFiles(admin.Get("/a?v=2").body),
            Menu(admin) + queen_files + "<strong>Zip Estimate 1.50 MB</strong><br>" +
                "<BR><b><a href=\"/a?zip=2\" target=\"_blank\">Zip and download Queen</a>" + kFooter + kClosingTags);

  const std::string latest = std::to_string(LatestIndexOf("Queen.m3u"));
  EXPECT_EQ(WithSortedFiles(admin.Get("/a?vl=" + latest).body),
            Menu(admin) + queen_files + "<strong>Zip Estimate 1.50 MB</strong><br>" + "<BR><b><a href=\"/a?zipl=" +
                latest + "\" target=\"_blank\">Zip and download Queen</a>" + kFooter + kClosingTags);

  // No number: the first entry. The album name is cut at ".m3u" and escaped.
  EXPECT_EQ(admin.Get("/a?v=abc").body,
            Menu(admin) + "<BR>Viewing <STRONG>Abba</STRONG><br><br><pre>Abba.m3u<br></pre><br>" +
                "<strong>Zip Estimate 0.00 MB</strong><br><BR><b><a href=\"/a?zip=0\" target=\"_blank\">Zip and "
                "download Abba</a>" + kFooter + kClosingTags);
  EXPECT_NE(admin.Get("/a?v=1").body.find("Viewing <STRONG>Best.Of</STRONG>"), std::string::npos);
  EXPECT_NE(admin.Get("/a?v=3").body.find("Viewing <STRONG>R&amp;B</STRONG>"), std::string::npos);

  // Outside the list: the menu alone.
  for (const char* target : {"/a?v=4", "/a?v=999", "/a?v=-1", "/a?vl=4"})
    EXPECT_EQ(admin.Get(target).body, Menu(admin) + kFooter + kClosingTags) << target;
}

TEST_F(AlbumPageTest, UsersSeeItGuestsAreRefusedAndDisabledDownloadsAreSaid) {
  ReplaceUsers(kUsers);
  Browser user = LoggedIn("bob", "pw");
  const std::string disabled = "Downloads have been disabled by the <em><b>Tarvel</b></em> admin.<br>";
  EXPECT_EQ(WithSortedFiles(user.Get("/a?v=2").body), Menu(user) + queen_files + disabled + kFooter + kClosingTags);

  // Enabled, but the archiver is missing.
  TSettingsValues values = Settings();
  values.EnableDownloads = true;
  ReplaceSettings(values);
  EXPECT_EQ(WithSortedFiles(user.Get("/a?v=2").body), Menu(user) + queen_files + disabled + kFooter + kClosingTags);

  Browser guest = NewBrowser(port);
  guest.Get("/");
  EXPECT_EQ(guest.Get("/a?v=2").body, Menu(guest) + kUnauthorised + kFooter + kClosingTags);
  EXPECT_EQ(guest.Get("/a?vl=0").body, Menu(guest) + kUnauthorised + kFooter + kClosingTags);
}

TEST_F(AlbumPageTest, AnAlbumFolderThatIsGoneShowsNoFiles) {
  EnableDownloads();
  std::filesystem::remove_all(test::native(media + "Queen\\"));
  Browser admin = NewBrowser(port);
  EXPECT_EQ(admin.Get("/a?v=2").body,
            Menu(admin) + "<BR>Viewing <STRONG>Queen</STRONG><br><br><pre></pre><br>" +
                "<strong>Zip Estimate 0.00 MB</strong><br><BR><b><a href=\"/a?zip=2\" target=\"_blank\">Zip and "
                "download Queen</a>" + kFooter + kClosingTags);
}

}  // namespace
}  // namespace tarvel::plugin
