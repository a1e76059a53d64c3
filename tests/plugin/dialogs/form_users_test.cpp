/*
 * Drives the users dialog TFormUsers with services that read the fixture's users lines at each
 * showing and record each list the dialog hands back and each message box. A line reads as name,
 * password and an optional "(USER)" or "(ADMIN)" tag; the list shows each line through
 * MaskedUsersLine. Show runs a script inside the modal loop, and Read collects what the edits and
 * level show. AddAndUpdate runs Add then Update on a one-line list. Closing hands the list back
 * once, however the dialog is closed.
 */
#include "plugin/dialogs/form_users.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "tarvel/platform/message_box.h"
#include "tarvel/platform/paths.h"
#include "dialog_checks.h"
#include "dialog_script.h"
#include "test_support.h"

namespace tarvel::plugin {
namespace {

using platform::DialogDriver;
using Lines = std::vector<std::string>;

class FormUsersTest : public testing::Test {
 protected:
  void SetUp() override {
    FormUsersServices services;
    // users is read when the dialog shows, so a test sets it before calling Show.
    services.get_users = [this] { return users; };
    // Each showing is expected to hand back exactly one list, which handed_back collects.
    services.set_users = [this](Lines lines) { handed_back.push_back(std::move(lines)); };
    services.dialog.message_box = [this](const std::string& text, const std::string& caption, unsigned type) {
      boxes.push_back({text, caption, type});
      return platform::kIdOk;
    };
    form = std::make_unique<TFormUsers>(std::move(services));
  }
  void TearDown() override { platform::set_dialog_script(nullptr); }

  int Show(platform::DialogScript script) {
    platform::set_dialog_script(std::move(script));
    int result = form->ShowModal();
    platform::set_dialog_script(nullptr);
    return result;
  }

  // What the edits and the level show, as the script reads them from the dialog.
  struct Edited {
    std::string name, password;
    int level;
    bool operator==(const Edited& o) const { return name == o.name && password == o.password && level == o.level; }
  };
  // With one user listed and selected, types a name and a password and clicks Add, then Update: the
  // list that the dialog hands back.
  Lines AddAndUpdate(const std::string& name, const std::string& password) {
    // "bob" is selected at showing and stays selected after Add. A taken name and password
    // therefore yields two identical lines: the appended one and bob's line replaced by Update.
    users = {"bob pw (USER)"};
    handed_back.clear();
    boxes.clear();
    Show([&](DialogDriver& driver) {
      driver.type("edUsername", name);
      driver.type("edPassword", password);
      driver.click("bnAdd");
      driver.click("bnUpdate");
    });
    // EXPECT rather than ASSERT, since the helper returns a value. An empty result then fails the
    // caller's comparison instead of indexing past the end.
    EXPECT_EQ(handed_back.size(), 1u);
    return handed_back.empty() ? Lines{} : handed_back[0];
  }

  static Edited Read(DialogDriver& driver) {
    // The level is the index chosen in rgUserLevel: 0 for USER, 1 for ADMIN.
    return {driver.shown("edUsername").text, driver.shown("edPassword").text, driver.shown("rgUserLevel").selected};
  }

  struct Box {
    std::string text, caption;
    unsigned type;
  };
  Lines users;
  std::vector<Lines> handed_back;
  std::vector<Box> boxes;
  std::unique_ptr<TFormUsers> form;
};

TEST(MaskedUsersLine, ShowsTheNameAFixedMaskAndTheTagButNeverThePassword) {
  struct Case {
    const char* line;
    const char* shown;
  } cases[] = {{"ann secret (USER)", "ann ******** (USER)"},
               {"bob a-much-longer-password (ADMIN)", "bob ******** (ADMIN)"},
               {"carl pw", "carl ********"},
               {"dan pw (admin)", "dan ********"},
               {"solo", "********"},
               {"", ""},
               {"eve smith pw (USER)", "eve ******** (USER)"}};
  // The name is the first word, and the mask is eight stars however long the password. The tag is
  // kept only as an exact upper-case "(USER)" or "(ADMIN)", and a one-word line shows only the
  // mask.
  for (const Case& c : cases) EXPECT_EQ(MaskedUsersLine(c.line), c.shown) << c.line;
}

TEST_F(FormUsersTest, SelectingALineFillsTheEditsAndTheLevel) {
  struct Case {
    const char* line;
    Edited edited;
  } cases[] = {{"ann secret (USER)", {"ann", "secret", 0}},
               {"bob pw (ADMIN)", {"bob", "pw", 1}},
               {"ann smith pw (USER)", {"ann", "smith", 0}},  // two words added as one name
               {"solo", {"", "solo", 0}},
               {"x(ADMIN)y pw (USER)", {"x(ADMIN)y", "pw", 1}},
               {"carl pw", {"carl", "pw", 0}}};
  for (const Case& c : cases) {
    // The test line goes at index 1 so that choosing it changes the selection away from the first
    // line selected at showing.
    users = {"first one (ADMIN)", c.line};
    Edited shown{};
    Show([&](DialogDriver& driver) {
      driver.choose("lbUsers", 1);
      shown = Read(driver);
    });
    EXPECT_EQ(shown.name, c.edited.name) << c.line;
    EXPECT_EQ(shown.password, c.edited.password) << c.line;
    EXPECT_EQ(shown.level, c.edited.level) << c.line;
  }
}

TEST_F(FormUsersTest, ShowingSelectsTheFirstLineAndListsEveryLineMasked) {
  users = {"ann secret (USER)", "bob pw (ADMIN)", ""};
  std::string caption;
  platform::ShownControl list;
  Edited edited{};
  Show([&](DialogDriver& driver) {
    caption = driver.model().caption();
    list = driver.shown("lbUsers");
    edited = Read(driver);
  });
  EXPECT_EQ(caption, "Tarvel v2.1 Users");
  EXPECT_EQ(list.items, (Lines{"ann ******** (USER)", "bob ******** (ADMIN)", ""}));
  EXPECT_EQ(list.selected, 0);
  EXPECT_EQ(edited, (Edited{"ann", "secret", 0}));
}

TEST_F(FormUsersTest, ShowingNoUsersSelectsNothingAndLeavesTheEdits) {
  users = {"ann secret (ADMIN)"};
  Show([](DialogDriver&) {});
  // The second showing lists nothing. The same form object keeps its edits and ADMIN level from
  // the first showing, and the selection is -1.
  users.clear();
  Edited edited{};
  int selected = 0;
  Show([&](DialogDriver& driver) {
    edited = Read(driver);
    selected = driver.shown("lbUsers").selected;
  });
  EXPECT_EQ(selected, -1);
  EXPECT_EQ(edited, (Edited{"ann", "secret", 1}));
}

TEST_F(FormUsersTest, AddAppendsTheTypedLineAsItIs) {
  users = {"ann secret (USER)"};
  Show([](DialogDriver& driver) {
    driver.type("edUsername", "ann smith");
    driver.type("edPassword", "pw");
    driver.click("bnAdd");
    driver.click("bnAdd");  // the same name twice gives two lines
    driver.type("edUsername", "root");
    // The password edit still holds "pw", so the third line takes it with the ADMIN level.
    driver.choose("rgUserLevel", 1);
    driver.click("bnAdd");
  });
  ASSERT_EQ(handed_back.size(), 1u);
  EXPECT_EQ(handed_back[0], (Lines{"ann secret (USER)", "ann smith pw (USER)", "ann smith pw (USER)",
                                   "root pw (ADMIN)"}));
}

TEST_F(FormUsersTest, AddAndUpdateRefuseAnEmptyNameOrPasswordSilently) {
  struct Case {
    const char* name;
    const char* password;
  } cases[] = {{"", "pw"}, {"ann", ""}, {"", ""}};
  for (const Case& c : cases) {
    // Neither button changes the list or shows a box when a field is empty.
    EXPECT_EQ(AddAndUpdate(c.name, c.password), (Lines{"bob pw (USER)"})) << c.name << "/" << c.password;
    EXPECT_TRUE(boxes.empty()) << c.name << "/" << c.password;
  }
}

// A log-in takes at most 1 KiB of name and of password: a longer one would make a user who can never
// log in, so the dialog says so and keeps the list as it was.
TEST_F(FormUsersTest, AddAndUpdateRefuseANameOrPasswordThatNoLogInTakes) {
  // 1024 characters are the most taken, and 1025 are refused.
  const std::string longest(1024, 'n'), longer(1025, 'p');
  struct Case {
    std::string name, password;
    const char* refused;  // nullptr: taken
  } cases[] = {{"ann", longer, "password"}, {longer, "pw", "username"}, {longer, longer, "username"},
               {longest, longest, nullptr}};
  for (const Case& c : cases) {
    const Lines handed = AddAndUpdate(c.name, c.password);
    if (c.refused) {
      EXPECT_EQ(handed, (Lines{"bob pw (USER)"})) << c.refused;
      ASSERT_EQ(boxes.size(), 2u) << c.refused;  // one for each button
      for (const Box& box : boxes) {
        EXPECT_EQ(box.text, std::string("Sorry the ") + c.refused +
                                " is too long: -\r\nno more than 1024 characters can log in.");
        EXPECT_EQ(box.caption, "Error");
        EXPECT_EQ(box.type, platform::kMbOk | platform::kMbIconError);
      }
    } else {
      const std::string line = c.name + " " + c.password + " (USER)";
      EXPECT_EQ(handed, (Lines{line, line}));
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(FormUsersTest, UpdateReplacesTheSelectedLineInPlace) {
  // Choosing index 1 then updating changes only that line and keeps it selected, masked in the
  // list.
  users = {"ann secret (USER)", "bob pw (USER)", "carl pw (USER)"};
  platform::ShownControl list;
  Show([&](DialogDriver& driver) {
    driver.choose("lbUsers", 1);
    driver.type("edPassword", "newpass");
    driver.choose("rgUserLevel", 1);
    driver.click("bnUpdate");
    list = driver.shown("lbUsers");
  });
  EXPECT_EQ(list.selected, 1);
  EXPECT_EQ(list.items[1], "bob ******** (ADMIN)");
  ASSERT_EQ(handed_back.size(), 1u);
  EXPECT_EQ(handed_back[0], (Lines{"ann secret (USER)", "bob newpass (ADMIN)", "carl pw (USER)"}));
}

TEST_F(FormUsersTest, UpdateAndDeleteWithNothingSelectedChangeNothing) {
  users = {"ann secret (USER)", "bob pw (USER)"};
  Show([](DialogDriver& driver) {
    // Deleting leaves nothing selected, so the typed "carl", the Update and the second Delete
    // change nothing.
    driver.click("bnDelete");  // the first line, selected at showing
    driver.type("edUsername", "carl");
    driver.click("bnUpdate");
    driver.click("bnDelete");
  });
  ASSERT_EQ(handed_back.size(), 1u);
  EXPECT_EQ(handed_back[0], (Lines{"bob pw (USER)"}));
}

TEST_F(FormUsersTest, DeletingEveryLineHandsBackAnEmptyList) {
  users = {"ann secret (USER)", "bob pw (USER)"};
  Show([](DialogDriver& driver) {
    driver.click("bnDelete");
    // Choosing index 0 selects the remaining bob line and fills the edits from it before it is
    // deleted.
    driver.choose("lbUsers", 0);
    driver.click("bnDelete");
    EXPECT_EQ(driver.shown("edUsername").text, "bob");  // the edits keep their text
  });
  ASSERT_EQ(handed_back.size(), 1u);
  EXPECT_TRUE(handed_back[0].empty());
}

TEST_F(FormUsersTest, AnEmptyLineSelectsAsNothingAndIsHandedBack) {
  users = {"ann secret (ADMIN)", ""};
  Edited edited{};
  Show([&](DialogDriver& driver) {
    // The empty line selects as nothing, so the edits keep ann's values and ADMIN level. The line
    // itself is still handed back.
    driver.choose("lbUsers", 1);
    edited = Read(driver);
  });
  EXPECT_EQ(edited, (Edited{"ann", "secret", 1}));
  ASSERT_EQ(handed_back.size(), 1u);
  EXPECT_EQ(handed_back[0], (Lines{"ann secret (ADMIN)", ""}));
}

TEST_F(FormUsersTest, EveryWayOfClosingHandsTheListBack) {
  struct Case {
    const char* how;
    std::function<void(DialogDriver&)> close;
  } cases[] = {{"close button", [](DialogDriver& d) { d.click("bnClose"); }},
               {"close box", [](DialogDriver& d) { d.close_box(); }},
               {"escape", [](DialogDriver& d) { d.press_escape(); }}};
  for (const Case& c : cases) {
    users = {"ann secret (USER)"};
    handed_back.clear();
    Show([&](DialogDriver& driver) {
      driver.type("edUsername", "bob");
      // The password edit still holds "secret" from the first line selected at showing, so the
      // added line reads "bob secret (USER)".
      driver.click("bnAdd");
      c.close(driver);
      // The close call ends the modal showing while the script is still running.
      EXPECT_FALSE(driver.model().showing()) << c.how;
    });
    ASSERT_EQ(handed_back.size(), 1u) << c.how;
    EXPECT_EQ(handed_back[0], (Lines{"ann secret (USER)", "bob secret (USER)"})) << c.how;
  }
}

// Every label, caption and entry shows whole in the real dialog (a window of its own on Win32 only):
// an entry wider than the list, read from the users file or added, can be scrolled to whole, its
// level included.
TEST_F(FormUsersTest, EveryLabelAndEntryShowsWhole) {
#ifndef _WIN32
  GTEST_SKIP() << "POSIX draws no dialog";
#endif
  // These entries are wider than the list, so the check covers an entry that must be scrolled to
  // whole.
  users = {"administrator secret (ADMIN)", "bob pw (USER)",
           "the-administrator-of-the-music-room-upstairs secret (ADMIN)"};
  std::vector<std::string> listed, added;
  Show([&](DialogDriver& driver) {
    listed = test::cut_texts(driver);
    driver.type("edUsername", "a-rather-long-user-name-of-the-second-floor-too");
    driver.type("edPassword", "pw");
    driver.click("bnAdd");
    driver.type("edUsername", "");  // the edit scrolls its long name; the list is what is looked at
    added = test::cut_texts(driver);
  });
  EXPECT_TRUE(listed.empty()) << testing::PrintToString(listed);
  EXPECT_TRUE(added.empty()) << testing::PrintToString(added);
}

TEST_F(FormUsersTest, LeavesAnImageOfTheShownDialogInTheBuildFolder) {
  users = {"ann secret (USER)", "bob pw (ADMIN)"};
  const std::string path = platform::program_folder() + "users_dialog.png";
  std::remove(path.c_str());  // an image of an earlier run is no proof
  test::ShownImage shown;
  Show([&](DialogDriver& driver) { shown = test::save_image(driver, path); });
  // Where no image was saved the test skips, and the image check is not reached.
  if (!shown.saved) GTEST_SKIP() << "no window to take an image of here";
  test::expect_image_holds_client_area(path, shown);
}

}  // namespace
}  // namespace tarvel::plugin
