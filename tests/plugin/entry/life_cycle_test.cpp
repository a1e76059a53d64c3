#include "plugin/entry/life_cycle.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "plugin/dialogs/form_config.h"
#include "plugin/dialogs/form_users.h"
#include "plugin/library/media_database.h"
#include "plugin/server/form_main.h"
#include "plugin/sessions/user_sessions.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/dialog.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/paths.h"
#include "dialog_script.h"
#include "test_support.h"

namespace tarvel::plugin {
namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& windows_path, const std::string& bytes) {
  fs::create_directories(fs::path(test::native(windows_path)).parent_path());
  std::ofstream(test::native(windows_path), std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& windows_path) {
  std::error_code error;
  return platform::read_file(windows_path, error);
}

unsigned short FreePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

// The plug-in as the player runs it: its library state in a player folder of its own, with a media
// library of many folders, so a rebuild's scan lets the thread's messages run many times. The test's
// thread is the player's user-interface thread; the player's quit is a message to a window of the
// player's own, whose handler calls quit as the player does, wherever that message is handled.
class LifeCycle : public ::testing::Test {
 protected:
  static constexpr unsigned kPlayerQuit = platform::kWmUser + 501;

  void SetUp() override {
    winamp = test::make_scratch_folder("player");
    fs::create_directories(test::native(winamp + "Plugins\\"));
    media = winamp + "Music\\";
    for (int album = 0; album < 40; ++album) {
      const std::string name = "Album " + std::to_string(album);
      WriteFile(media + name + "\\" + name + ".m3u", "#EXTM3U\r\n");
      WriteFile(media + name + "\\01.mp3", "x");
    }
    port = FreePort();
    data = winamp + "Plugins\\Tarvel\\";
    WriteFile(data + "Tarvel.ini", "[Config]\r\nMediaPath=" + media + "\r\nServerPort=" + std::to_string(port) +
                                       "\r\nLatestCount=20\r\n");
    WriteFile(data + "Tarvel_users.txt", "");
    test::set_environment("TARVEL_HTTP_BIND", "127.0.0.1");
    platform::set_program_folder(winamp);
    player = std::make_unique<platform::MessageWindow>(
        [this](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
          if (message != kPlayerQuit) return 0;
          quit_while_building = DatabaseBuilding;
          quit_with_form = FormMain != nullptr;
          PluginQuit();
          return 0;
        });
    LoadLibraryState();
    ASSERT_TRUE(FormMain);
  }

  void TearDown() override {
    platform::set_dialog_script(nullptr);
    PluginQuit();
    player.reset();
    platform::set_program_folder("");
    DatabaseBuilding = false;
    ReplaceUsers({});
    ReplaceSettings(LoadTimeSettings());
  }

  void PostQuit() {
    ASSERT_EQ(platform::post_message(player->handle(), kPlayerQuit, 0, 0), std::error_code());
  }

  // Every form gone, the server with them, and nothing left building.
  void ExpectTornDown() {
    EXPECT_TRUE(quit_with_form);
    EXPECT_FALSE(FormMain);
    EXPECT_FALSE(FormConfig);
    EXPECT_FALSE(FormUsers);
    EXPECT_FALSE(DatabaseBuilding);
    EXPECT_EQ(test::http_get(port, "/").status, 0);
  }

  std::string winamp, media, data;
  unsigned short port = 0;
  std::unique_ptr<platform::MessageWindow> player;
  bool quit_while_building = false;
  bool quit_with_form = false;
};

TEST_F(LifeCycle, AQuitDuringTheRebuildOfAMessageEndsTheScanAndFreesTheFormsAfterIt) {
  ASSERT_EQ(PluginInit(), 0);  // no database yet: init's own rebuild, whole
  const std::string whole = ReadFile(data + "Tarvel.db");
  ASSERT_GT(whole.size(), 4u);
  ASSERT_EQ(test::http_get(port, "/").status, 200);
  WriteFile(media + "Late\\Late.m3u", "#EXTM3U\r\n");

  // The rebuild command's message first, the quit behind it: the quit is handled inside the scan.
  ASSERT_EQ(platform::post_message(FormMain->Handle(), WM_REBUILDDB, 0, 0), std::error_code());
  PostQuit();
  platform::process_messages();

  EXPECT_TRUE(quit_while_building);
  ExpectTornDown();
  // The cut scan wrote nothing: the file is the last whole library.
  EXPECT_EQ(ReadFile(data + "Tarvel.db"), whole);
}

TEST_F(LifeCycle, AQuitDuringInitsRebuildEndsInitAndWritesNoDatabase) {
  PostQuit();
  EXPECT_EQ(PluginInit(), 0);
  EXPECT_TRUE(quit_while_building);
  ExpectTornDown();
  EXPECT_FALSE(platform::file_exists(data + "Tarvel.db"));
}

TEST_F(LifeCycle, AQuitDuringTheConfigurationDialogsRebuildClosesTheDialogAndStartsNoServer) {
  ASSERT_EQ(PluginInit(), 0);
  const std::string whole = ReadFile(data + "Tarvel.db");
  bool dialog_shown_at_end = true;
  platform::set_dialog_script([&](platform::DialogDriver& driver) {
    PostQuit();
    driver.click("bnRebuildDB");
    dialog_shown_at_end = driver.model().showing();
  });
  PluginConfig();
  EXPECT_TRUE(quit_while_building);
  EXPECT_FALSE(dialog_shown_at_end);  // the quit closed it
  ExpectTornDown();
  EXPECT_EQ(ReadFile(data + "Tarvel.db"), whole);
  // Closed as by its close box, the dialog saved what it held.
  EXPECT_NE(ReadFile(data + "Tarvel.ini").find("ServerPort=" + std::to_string(port)), std::string::npos);
}

TEST_F(LifeCycle, AQuitOutsideAnyCallFreesEverythingAtOnce) {
  ASSERT_EQ(PluginInit(), 0);
  const platform::WindowHandle form_window = FormMain->Handle();
  PostQuit();
  platform::process_messages();
  ExpectTornDown();
  // The form's window went with it; a second quit finds nothing to do.
  EXPECT_EQ(platform::post_message(form_window, WM_REBUILDDB, 0, 0), platform::SystemError::invalid_window_handle);
  PluginQuit();
  EXPECT_FALSE(FormMain);
}

TEST_F(LifeCycle, AUsersFileSavedWithAByteOrderMarkLetsItsFirstUserIn) {
  WriteFile(data + "Tarvel_users.txt", "\xEF\xBB\xBF" "ann secret (ADMIN)\r\nbob pw (USER)\r\n");
  ASSERT_EQ(PluginInit(), 0);
  EXPECT_EQ(*Users(), (TUsersList{"ann secret (ADMIN)", "bob pw (USER)"}));
  const test::HttpReply reply = test::http_get(port, "/login?uname=ann&pword=secret");
  EXPECT_NE(reply.body.find("<strong>ann</strong>"), std::string::npos) << reply.body;
  // What the dialog's save writes is the lines as they are, without the mark.
  SaveSettings();
  EXPECT_EQ(ReadFile(data + "Tarvel_users.txt"), "ann secret (ADMIN)\r\nbob pw (USER)\r\n");
}

}  // namespace
}  // namespace tarvel::plugin
