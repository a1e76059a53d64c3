/*
 * Tests the helpers that find each level's help manual and the message shown above a page's menu,
 * and the snapshot that gathers them with the session's level, name and whether users are
 * configured. Each test writes its files into the fixture's data folder under Messages or Manuals
 * first, so every expectation follows from what the test itself put there.
 */
#include "plugin/server/page_snapshots.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the fixture and its helpers

class PageSnapshotsTest : public PluginFixture {
 protected:
  // The subfolder is created before writing, since a fresh fixture folder holds neither Messages
  // nor Manuals.
  void WriteIn(const std::string& subfolder, const std::string& name, const std::string& text) {
    std::filesystem::create_directories(test::native(folder + subfolder + "\\"));
    WriteFile(folder + subfolder + "\\" + name, text);
  }
};

TEST_F(PageSnapshotsTest, TheManualOfEachLevel) {
  EXPECT_EQ(ManualFile(kLevelUser), folder + "Manuals\\Tarvel - User Manual (User).chm");
  EXPECT_EQ(ManualFile(kLevelAdmin), folder + "Manuals\\Tarvel - User Manual (Admin).chm");
  EXPECT_EQ(ManualFile(kLevelGuest), folder + "Manuals\\Tarvel - User Manual (Guest).chm");
  // A level outside the three known ones gives an empty path rather than a manual name.
  EXPECT_EQ(ManualFile(3), "");
  EXPECT_EQ(ManualFile(-1), "");
}

// The message and the manual are looked for only for a page with the menu, the manual only with
// downloads on.
TEST_F(PageSnapshotsTest, TheMessageAndTheManualOnlyForThePagesThatShowThem) {
  WriteIn("Messages", "anonymous.txt", "hello");
  WriteIn("Manuals", "Tarvel - User Manual (Admin).chm", "manual");
  // With no users configured the session counts as an administrator named anonymous, which is why
  // the administrator's manual is the one written above.
  const TSessionView anyone = Session("s").View();  // no users: an administrator
  TSettingsValues settings = Settings();
  EXPECT_EQ(TakeSnapshot(*state, settings, anyone, true).message, "hello\r\n");
  // The manual file exists, yet manual_exists stays false until EnableDownloads is set.
  EXPECT_FALSE(TakeSnapshot(*state, settings, anyone, true).manual_exists) << "downloads are off";
  settings.EnableDownloads = true;
  EXPECT_TRUE(TakeSnapshot(*state, settings, anyone, true).manual_exists);
  // Passing false, a page without the menu, skips both the message and the manual even with
  // downloads on.
  const TPageSnapshot plain = TakeSnapshot(*state, settings, anyone, false);
  EXPECT_EQ(plain.message, "");
  EXPECT_FALSE(plain.manual_exists);
  EXPECT_EQ(plain.level, kLevelAdmin);
  EXPECT_EQ(plain.display_name, "anonymous");
  EXPECT_FALSE(plain.users_configured);
}

TEST_F(PageSnapshotsTest, MessagesWithCrLfLineEndsForPlainFileNamesOnly) {
  WriteIn("Messages", "anonymous.txt", "<p>Welcome</p>\nline two");
  WriteIn("Messages", "empty.txt", "");
  // A bare LF becomes CR LF and a final CR LF is added; an empty file and a missing file both give
  // an empty string.
  EXPECT_EQ(MessageText("anonymous"), "<p>Welcome</p>\r\nline two\r\n");
  EXPECT_EQ(MessageText("empty"), "");
  EXPECT_EQ(MessageText("nobody"), "");
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"alice", true},     {"Bob Smith", true}, {"a.b", true},     {"..", true},      {"", false},
      {"a\\b", false},     {"a/b", false},      {"c:x", false},    {"a*", false},     {"a?", false},
      {"a\"b", false},     {"a<b", false},      {"a>b", false},    {"a|b", false},    {"tab\there", false},
      {"CON", false},      {"con.x", false},    {"Lpt1", false},   {"COM9", false},   {"COM10", true},
      {"console", true},   {"NUL", false},      {"aux", false},    {"PRN", false},
  };
  // Reserved device names are refused in any letter case and with an extension too ("con.x"),
  // while COM10 and console are ordinary names; ".." passes this check by itself.
  for (const auto& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.plain) << c.name;
  // A name that IsPlainFileName refuses reads as no message: "con" is a device name and
  // "..\\Tarvel" holds a separator.
  EXPECT_EQ(MessageText("con"), "");
  EXPECT_EQ(MessageText("..\\Tarvel"), "");
}

}  // namespace
}  // namespace tarvel::plugin
