/*
 * Drives the configuration dialog TFormConfig through a fixture whose services are lambdas. The
 * lambdas read the fixture's fields when called and record each call into fields. A test sets
 * settings, files, picker answers or during_rebuild, then calls Show. Show installs a script that
 * runs while the dialog is modal and uses a DialogDriver to type, click and read controls as
 * shown. Afterwards the test inspects saved, boxes, rebuilds and the form's controls. The layout
 * tests convert each control to dialog coordinates by adding its groups' offsets. The whole-text
 * test runs only where a real window is drawn, and the image test skips when no image can be
 * saved.
 */
#include "plugin/dialogs/form_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "tarvel/platform/message_box.h"
#include "tarvel/platform/paths.h"
#include "dialog_checks.h"
#include "dialog_script.h"
#include "test_support.h"

namespace tarvel::plugin {
namespace {

using platform::ControlKind;
using platform::DialogDriver;

// std::tie builds a tuple of references, so one EXPECT_EQ compares all fifteen fields and prints
// each of them on a mismatch.
auto Fields(const TSettingsValues& v) {
  return std::tie(v.MediaPath, v.ServerPort, v.LatestCount, v.EnableDownloads, v.Font, v.MaxRandom, v.BGColour,
                  v.TextColour, v.LinkColour, v.VLinkColour, v.Username, v.Password, v.EnableDaisy, v.DaisyHost,
                  v.DaisyPort);
}

// These values differ from the first-run ones in the media path, the numbers, the font and the
// texts. A test can therefore tell settings that were put into the controls from the form's
// initial state.
TSettingsValues Typical() {
  TSettingsValues v;
  v.MediaPath = "Z:\\music\\";
  v.ServerPort = 8080;
  v.LatestCount = 25;
  v.EnableDownloads = true;
  v.Font = "Verdana";
  v.MaxRandom = 12;
  v.BGColour = "#FFFFFF";
  v.TextColour = "#000000";
  v.LinkColour = "#0000FF";
  v.VLinkColour = "#0080FF";
  v.Username = "ann";
  v.Password = "secret";
  v.EnableDaisy = false;
  v.DaisyHost = "chain.example";
  v.DaisyPort = 81;
  return v;
}

struct Box {
  std::string text, caption;
  unsigned type;
};

class FormConfigTest : public testing::Test {
 protected:
  // The form is built once per test. Because the lambdas capture this, changing settings or files
  // between two Show calls takes effect at the next showing.
  void SetUp() override { form = std::make_unique<TFormConfig>(Services()); }
  void TearDown() override { platform::set_dialog_script(nullptr); }

  FormConfigServices Services() {
    FormConfigServices services;
    services.current_settings = [this] { return settings; };
    services.plugin_folder = [this] { return plugin_folder; };
    // Records ControlValues at the moment of saving, so saved holds what the controls held. The
    // tests expect one entry per showing, however the dialog closes.
    services.save_settings = [this] { saved.push_back(form->ControlValues()); };
    // Writes back into settings, so a later current_settings call returns the new path.
    services.set_media_path = [this](const std::string& path) { settings.MediaPath = path; };
    services.rebuild_database = [this] {
      ++rebuilds;
      // Runs inside the rebuild, so a test can look at controls and cursor mid-rebuild or throw
      // from there.
      if (during_rebuild) during_rebuild();
    };
    services.file_count = [this] { return files; };
    services.show_users = [this] { ++users_shown; };
    services.dialog.pick_folder = [this](const std::string& caption, const std::string& start) {
      folder_asked.push_back(caption + "|" + start);
      return folder_answer;
    };
    services.dialog.pick_colour = [this](platform::ColourValue initial) {
      colour_asked.push_back(initial);
      return colour_answer;
    };
    // Both cursor services share busy, so a test can see whether a rebuild restored the cursor
    // state it found.
    services.dialog.cursor_busy = [this] { return busy; };
    services.dialog.set_cursor_busy = [this](bool b) { busy = b; };
    services.dialog.message_box = [this](const std::string& text, const std::string& caption, unsigned type) {
      boxes.push_back({text, caption, type});
      // Each box is recorded and answered with OK, so no box blocks a scripted showing.
      return platform::kIdOk;
    };
    return services;
  }

  int Show(platform::DialogScript script) {
    platform::set_dialog_script(std::move(script));
    int result = form->ShowModal();
    platform::set_dialog_script(nullptr);
    return result;
  }

  // Only controls with a window of their own are counted. The rebuild tests check enabling on
  // these alone.
  std::vector<platform::Control*> Windowed() {
    std::vector<platform::Control*> controls;
    for (const auto& control : form->Model().controls())
      if (control->windowed()) controls.push_back(control.get());
    return controls;
  }

  TSettingsValues settings = Typical();
  std::string plugin_folder = "Z:\\winamp\\Plugins\\Tarvel\\";
  std::vector<TSettingsValues> saved;
  std::size_t files = 0;
  int rebuilds = 0;
  int users_shown = 0;
  std::function<void()> during_rebuild;
  std::vector<std::string> folder_asked;
  std::optional<std::string> folder_answer;
  std::vector<platform::ColourValue> colour_asked;
  std::optional<platform::ColourValue> colour_answer;
  bool busy = false;
  std::vector<Box> boxes;
  std::unique_ptr<TFormConfig> form;
};

TEST_F(FormConfigTest, BeforeTheFirstShowingTheControlsHoldTheFirstRunSettings) {
  TSettingsValues first_run;
  first_run.MediaPath = "c:\\My Music\\";
  first_run.ServerPort = 80;
  first_run.LatestCount = 20;
  first_run.EnableDownloads = false;
  first_run.Font = "Arial, Helvetica, sans-serif";
  first_run.MaxRandom = 10;
  first_run.BGColour = "#FFFFFF";
  first_run.TextColour = "#000000";
  first_run.LinkColour = "#0000FF";
  first_run.VLinkColour = "#0080FF";
  first_run.EnableDaisy = false;
  first_run.DaisyPort = 80;
  // No ShowModal has run yet, so the controls hold the form's own first-run values, not those from
  // current_settings.
  EXPECT_EQ(Fields(form->ControlValues()), Fields(first_run));
  // These chained-server controls start disabled because the first-run EnableDaisy is false.
  for (platform::Control* control : {&form->edDaisyHost, &form->Label16, &form->seDaisyPort, &form->Label17,
                                     &form->GroupBox2})
    EXPECT_FALSE(control->enabled()) << control->name();
  EXPECT_FALSE(form->edUsername.usable());
  EXPECT_TRUE(form->edPassword.masked());
  // All four spin edits share the range 1 to 65535.
  for (platform::Control* spin : {&form->seServerPort, &form->seLatestCount, &form->seRandom, &form->seDaisyPort}) {
    EXPECT_EQ(spin->min_value(), 1) << spin->name();
    EXPECT_EQ(spin->max_value(), 65535) << spin->name();
  }
}

TEST_F(FormConfigTest, TheDialogCarriesItsFixedTexts) {
  std::vector<std::string> captions;
  for (const auto& control : form->Model().controls()) captions.push_back(control->caption());
  for (const char* text :
       {"Media Path", "Warning! Rebuilding can take a long time.", "Server Port", "*Changing requires a restart of Winamp",
        "Number of Latest files to show.", "Number of Random files to show.", "Adjust user and admin level access.",
        "Output", "Font", "Background Colour", "Text Colour", "Link Colour", "Visited Colour", "Daisy Chain Settings",
        "Enable", "Host", "Daisy Port", "Authorization", "Username", "Password", "INI Location", "&Browse",
        "Rebuild Database", "Enable Downloads", "&Users...", "&Ok", "&Cancel"})
    EXPECT_NE(std::find(captions.begin(), captions.end(), text), captions.end()) << text;
  const platform::Control& warning = form->Model().control("Label2");
  // value_or(0) turns an unset caption colour into a mismatch, since 0 is never the expected
  // value.
  EXPECT_EQ(warning.caption_colour().value_or(0), 0x0000FFu);  // red
  EXPECT_EQ(form->Model().client_width(), 459);
  EXPECT_EQ(form->Model().client_height(), 411);
}

TEST_F(FormConfigTest, ShowingPutsTheCurrentSettingsIntoTheControls) {
  TSettingsValues during;
  std::string caption, location;
  Show([&](DialogDriver& driver) {
    // Read inside the script, that is, while the dialog is showing.
    during = form->ControlValues();
    caption = driver.model().caption();
    location = driver.shown("LblINILoc").text;
  });
  EXPECT_EQ(Fields(during), Fields(Typical()));
  EXPECT_EQ(caption, "Tarvel v2.1 Configuration");
  EXPECT_EQ(location, "INI Location Z:\\winamp\\Plugins\\Tarvel\\");
}

TEST_F(FormConfigTest, NumbersOutsideTheBoundsShowAndSaveAsTheNearestBound) {
  struct Case {
    std::int32_t setting;
    std::int32_t shown;
  } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {65535, 65535}, {65536, 65535}, {100000, 65535}};
  for (const Case& c : cases) {
    // All four numbers get the same value, and all four are checked in the saved entry.
    settings.ServerPort = settings.LatestCount = settings.MaxRandom = settings.DaisyPort = c.setting;
    saved.clear();
    std::string shown_port;
    // The script only reads, yet closing still saves once, with the clamped values.
    Show([&](DialogDriver& driver) { shown_port = driver.shown("seServerPort").text; });
    EXPECT_EQ(shown_port, std::to_string(c.shown)) << c.setting;
    ASSERT_EQ(saved.size(), 1u);
    for (std::int32_t value : {saved[0].ServerPort, saved[0].LatestCount, saved[0].MaxRandom, saved[0].DaisyPort})
      EXPECT_EQ(value, c.shown) << c.setting;
  }
}

TEST_F(FormConfigTest, ColourSettingsShowAsTheirCanonicalTextOnTheirSwatches) {
  struct Case {
    const char* setting;
    const char* shown;
    platform::ColourValue swatch;
    platform::ColourValue caption;
  } cases[] = {{"#ffffff", "#FFFFFF", 0xFFFFFF, 0x000000}, {"white", "#000000", 0x000000, 0xFFFFFF},
               {"#fff", "#000FFF", 0xFF0F00, 0xFFFFFF},    {"", "#000000", 0x000000, 0xFFFFFF},
               {"#00ff00", "#00FF00", 0x00FF00, 0x000000}};
  for (const Case& c : cases) {
    settings.BGColour = settings.TextColour = settings.LinkColour = settings.VLinkColour = c.setting;
    saved.clear();
    // An empty script: only what closing saves and the swatch colours are checked.
    Show([](DialogDriver&) {});
    ASSERT_EQ(saved.size(), 1u);
    for (const std::string& colour :
         {saved[0].BGColour, saved[0].TextColour, saved[0].LinkColour, saved[0].VLinkColour})
      EXPECT_EQ(colour, c.shown) << c.setting;
    for (platform::Control* swatch : {&form->Panel1, &form->Panel2, &form->Panel3, &form->Panel4}) {
      EXPECT_EQ(swatch->background(), c.swatch) << c.setting << " " << swatch->name();
      EXPECT_EQ(swatch->caption_colour().value_or(1), c.caption) << c.setting << " " << swatch->name();
    }
  }
}

TEST_F(FormConfigTest, ColoursAreSavedAsTypedAndOnlyTheBackgroundSwatchFollowsTheTyping) {
  Show([](DialogDriver& driver) {
    // Text without a leading # is still read for the swatch. "FF0000" turns Panel1 to 0x0000FF,
    // the same reversed byte order.
    driver.type("edBGColour", "FF0000");
    // A seven-digit value is saved as typed. The text swatch does not follow typing, so Panel2
    // keeps the black it was shown with.
    driver.type("edTextColour", "#ff00001");
  });
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].BGColour, "FF0000");
  EXPECT_EQ(saved[0].TextColour, "#ff00001");
  EXPECT_EQ(form->Panel1.background(), 0x0000FFu);
  EXPECT_EQ(form->Panel1.caption_colour(), 0xFFFFFFu);  // 2 x 255 = 510: white
  EXPECT_EQ(form->Panel2.background(), 0x000000u);      // still the colour it was shown with
}

TEST_F(FormConfigTest, EveryWayOfClosingSavesWhatTheControlsHold) {
  struct Case {
    const char* how;
    std::function<void(DialogDriver&)> close;
    int result;
  } cases[] = {{"ok", [](DialogDriver& d) { d.click("bnOk"); }, platform::kModalOk},
               {"cancel", [](DialogDriver& d) { d.click("bnCancel"); }, platform::kModalCancel},
               {"escape", [](DialogDriver& d) { d.press_escape(); }, platform::kModalCancel},
               {"close box", [](DialogDriver& d) { d.close_box(); }, platform::kModalCancel}};
  for (const Case& c : cases) {
    saved.clear();
    int result = Show([&](DialogDriver& driver) {
      driver.type("edAppFont", "Tahoma");
      driver.type("seServerPort", "8181");
      // The check box shows checked because Typical enables downloads, so this click turns it off.
      driver.click("cbDownloads");
      c.close(driver);
    });
    EXPECT_EQ(result, c.result) << c.how;
    ASSERT_EQ(saved.size(), 1u) << c.how;
    EXPECT_EQ(saved[0].Font, "Tahoma") << c.how;
    EXPECT_EQ(saved[0].ServerPort, 8181) << c.how;
    EXPECT_FALSE(saved[0].EnableDownloads) << c.how;  // shown checked, clicked off
  }
}

TEST_F(FormConfigTest, ARebuildDisablesTheWindowedControlsAndEnablesThemAllAfterwards) {
  std::vector<std::string> enabled_during;
  bool busy_during = false;
  // Records the cursor and every windowed control still enabled while the rebuild runs; the test
  // expects none.
  during_rebuild = [&] {
    busy_during = busy;
    for (platform::Control* control : Windowed())
      if (control->enabled()) enabled_during.push_back(control->name());
  };
  std::vector<std::string> shown_disabled_after;
  std::vector<std::string> back_in_line;
  Show([&](DialogDriver& driver) {
    driver.type("edMediaPath", "Z:\\new\\");
    driver.click("bnRebuildDB");
    // After the rebuild every windowed control shows enabled, even the chained-server ones that
    // EnableDaisy=false had disabled.
    for (platform::Control* control : Windowed())
      if (!driver.shown(control->name()).enabled) shown_disabled_after.push_back(control->name());
    // Two clicks bring the check box back to off, and its handler disables the chained-server
    // controls and edUsername again. Labels 16 and 17 have no window of their own and stay
    // disabled throughout.
    driver.click("cbEnableDaisy");
    driver.click("cbEnableDaisy");
    for (const char* name : {"edDaisyHost", "seDaisyPort", "GroupBox2", "edUsername"})
      if (!driver.shown(name).enabled) back_in_line.push_back(name);
  });
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(settings.MediaPath, "Z:\\new\\");
  EXPECT_TRUE(busy_during);
  EXPECT_TRUE(enabled_during.empty()) << enabled_during.front();
  EXPECT_FALSE(busy);
  EXPECT_TRUE(shown_disabled_after.empty()) << shown_disabled_after.front();
  EXPECT_FALSE(form->Label16.enabled());
  EXPECT_FALSE(form->Label17.enabled());
  EXPECT_EQ(back_in_line, (std::vector<std::string>{"edDaisyHost", "seDaisyPort", "GroupBox2", "edUsername"}));
}

TEST_F(FormConfigTest, ARebuildGivesBackTheCursorItFound) {
  // The cursor is already busy before the rebuild; the rebuild must leave it busy rather than
  // clear it.
  busy = true;
  Show([](DialogDriver& driver) { driver.click("bnRebuildDB"); });
  EXPECT_TRUE(busy);
}

TEST_F(FormConfigTest, AFailingRebuildStillGivesBackTheControlsAndTheCursor) {
  // The exception leaves the rebuild before any report box. The controls and cursor must still be
  // restored, and boxes stays empty.
  during_rebuild = [] { throw std::runtime_error("media folder unreadable"); };
  std::vector<std::string> disabled_after;
  Show([&](DialogDriver& driver) {
    try {
      driver.click("bnRebuildDB");
    } catch (const std::runtime_error&) {
      // POSIX hands the handler's error to the script; Win32 shows it in an error box.
    }
    for (platform::Control* control : Windowed())
      if (!control->enabled()) disabled_after.push_back(control->name());
  });
  EXPECT_TRUE(disabled_after.empty()) << disabled_after.front();
  EXPECT_FALSE(busy);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(FormConfigTest, TheRebuildReportsWhatItFound) {
  struct Case {
    std::size_t files;
    Box box;
  } cases[] = {
      {3, {"There where 3 albums found in: -\r\nZ:\\new\\", "Information", platform::kMbOk | platform::kMbIconInformation}},
      {1, {"There where 1 albums found in: -\r\nZ:\\new\\", "Information", platform::kMbOk | platform::kMbIconInformation}},
      {0, {"Sorry there where no albums found in: -\r\nZ:\\new\\", "Error", platform::kMbOk | platform::kMbIconError}}};
  for (const Case& c : cases) {
    files = c.files;
    boxes.clear();
    Show([](DialogDriver& driver) {
      driver.type("edMediaPath", "Z:\\new\\");
      driver.click("bnRebuildDB");
    });
    ASSERT_EQ(boxes.size(), 1u) << c.files;
    EXPECT_EQ(boxes[0].text, c.box.text);
    EXPECT_EQ(boxes[0].caption, c.box.caption);
    EXPECT_EQ(boxes[0].type, c.box.type);
  }
}

TEST_F(FormConfigTest, BrowsingPutsTheChosenFolderIntoTheMediaPath) {
  struct Case {
    std::optional<std::string> chosen;
    std::string media_path;
  } cases[] = {{std::string("Z:\\home\\ann\\Music"), "Z:\\home\\ann\\Music"}, {std::nullopt, "Z:\\music\\"}};
  for (const Case& c : cases) {
    folder_answer = c.chosen;
    folder_asked.clear();
    saved.clear();
    Show([](DialogDriver& driver) { driver.click("bnBrowse"); });
    // The picker is asked with the caption "Select Directory" and starts at the current media
    // path.
    EXPECT_EQ(folder_asked, (std::vector<std::string>{"Select Directory|Z:\\music\\"}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].MediaPath, c.media_path);
  }
}

TEST_F(FormConfigTest, ASwatchClickPicksTheColourOfItsOwnEdit) {
  struct Case {
    const char* swatch;
    const char* edit;
    platform::ColourValue initial;
  } cases[] = {{"Panel1", "edBGColour", 0xFFFFFF},
               {"Panel2", "edTextColour", 0x000000},
               {"Panel3", "edLinkColour", 0xFF0000},
               {"Panel4", "edVLinkColour", 0xFF8000}};
  for (const Case& c : cases) {
    // The answer 0x00336699 exercises the picked path, and an empty answer exercises a cancelled
    // picker.
    for (std::optional<platform::ColourValue> answer : {std::optional<platform::ColourValue>(0x00336699),
                                                        std::optional<platform::ColourValue>()}) {
      colour_answer = answer;
      colour_asked.clear();
      std::string shown_text;
      Show([&](DialogDriver& driver) {
        driver.click(c.swatch);
        shown_text = driver.shown(c.edit).text;
      });
      EXPECT_EQ(colour_asked, (std::vector<platform::ColourValue>{c.initial})) << c.swatch;
      platform::Control& swatch = form->Model().control(c.swatch);
      if (answer) {
        // The picked 0x336699 shows as "#996633": swatch order reversed into R, G, B.
        EXPECT_EQ(shown_text, "#996633") << c.swatch;
        EXPECT_EQ(swatch.background(), 0x336699u) << c.swatch;
        EXPECT_EQ(swatch.caption_colour(), 0xFFFFFFu) << c.swatch;  // 2x153 + 5x102 + 51 = 867
      } else {
        // A cancel leaves the edit at its own colour as ColorToHex writes it, and the swatch
        // unchanged.
        EXPECT_EQ(shown_text, ColorToHex(c.initial)) << c.swatch;
        EXPECT_EQ(swatch.background(), c.initial) << c.swatch;
      }
    }
  }
}

TEST_F(FormConfigTest, TheDaisyChainControlsFollowTheSettingAtEveryShowing) {
  // The true, false, true order shows that the enabling is recomputed at every showing, not only
  // the first.
  for (bool daisy : {true, false, true}) {
    settings.EnableDaisy = daisy;
    std::vector<bool> shown;
    Show([&](DialogDriver& driver) {
      for (const char* name : {"edDaisyHost", "Label16", "seDaisyPort", "Label17", "GroupBox2", "edUsername",
                               "edPassword"})
        shown.push_back(driver.shown(name).enabled);
    });
    // All seven controls, username and password included, follow the setting.
    EXPECT_EQ(shown, std::vector<bool>(7, daisy)) << daisy;
  }
}

TEST_F(FormConfigTest, TheUsersButtonShowsTheUsersDialog) {
  // Button1 is the button that opens the users dialog.
  Show([](DialogDriver& driver) { driver.click("Button1"); });
  EXPECT_EQ(users_shown, 1);
}

// Where a control sits on the dialog, in dialog pixels.
struct Area {
  // right and bottom are exclusive edges, so two boxes that merely touch count as apart.
  int left, top, right, bottom;
};
// Adds every enclosing group's offset to the control's bounds. Controls in different groups can
// then be compared in dialog pixels.
Area Placed(const platform::Control& control) {
  Area box{control.bounds().left, control.bounds().top, control.bounds().left + control.bounds().width,
           control.bounds().top + control.bounds().height};
  for (const platform::Control* group = control.parent(); group; group = group->parent()) {
    box.left += group->bounds().left;
    box.right += group->bounds().left;
    box.top += group->bounds().top;
    box.bottom += group->bounds().top;
  }
  return box;
}

// The settings as a first run shows them, in the folder that a player's plug-ins usually live in: the
// longest texts the dialog shows as a rule.
void FirstRunLooks(TSettingsValues& settings, std::string& plugin_folder) {
  // Long paths, a long font list and an enabled chained server are given, so the texts that show
  // are the longest as a rule.
  settings.MediaPath = "c:\\My Music\\";
  settings.Font = "Arial, Helvetica, sans-serif";
  settings.EnableDaisy = true;
  settings.DaisyHost = "second.example.org";
  plugin_folder = "C:\\Program Files (x86)\\Winamp\\Plugins\\Tarvel\\";
}

// No control covers another, and each lies within the dialog and within its group; only the check box
// that switches the chained server sits on its group's top line, as the group's own switch.
TEST_F(FormConfigTest, TheControlsLieWithinTheDialogAndApart) {
  const platform::DialogModel& model = form->Model();
  for (const auto& control : model.controls()) {
    const Area box = Placed(*control);
    EXPECT_TRUE(box.left >= 0 && box.top >= 0 && box.right <= model.client_width() && box.bottom <= model.client_height())
        << control->name();
    if (const platform::Control* group = control->parent()) {
      EXPECT_TRUE(control->bounds().left >= 0 && control->bounds().top >= 0 &&
                  control->bounds().left + control->bounds().width <= group->bounds().width &&
                  control->bounds().top + control->bounds().height <= group->bounds().height)
          << control->name() << " in " << group->name();
    }
  }
  for (const auto& a : model.controls())
    for (const auto& b : model.controls()) {
      // Skipping a.get() >= b.get() drops self-pairs and visits each unordered pair once. Only
      // siblings are compared, since a control always lies inside its own group.
      if (a.get() >= b.get() || a->parent() != b->parent()) continue;
      const Area x = Placed(*a), y = Placed(*b);
      const bool apart = x.right <= y.left || y.right <= x.left || x.bottom <= y.top || y.bottom <= x.top;
      const bool group_switch = (a->name() == "cbEnableDaisy" && b->name() == "GroupBox3") ||
                                (b->name() == "cbEnableDaisy" && a->name() == "GroupBox3");
      if (group_switch) {
        const Area box = Placed(form->cbEnableDaisy), group = Placed(form->GroupBox3);
        // The switch must straddle the group's top edge: it starts above that edge and ends below
        // it.
        EXPECT_TRUE(box.top < group.top && box.bottom > group.top) << "the switch sits on its group's top line";
      } else {
        EXPECT_TRUE(apart) << a->name() << " and " << b->name();
      }
    }
}

// Every label, caption and value shows whole in the real dialog (a window of its own on Win32 only).
TEST_F(FormConfigTest, EveryLabelAndValueShowsWhole) {
#ifndef _WIN32
  // GTEST_SKIP returns from the test, so nothing below runs on POSIX.
  GTEST_SKIP() << "POSIX draws no dialog";
#endif
  FirstRunLooks(settings, plugin_folder);
  std::vector<std::string> cut;
  Show([&](DialogDriver& driver) { cut = test::cut_texts(driver); });
  EXPECT_TRUE(cut.empty()) << testing::PrintToString(cut);
}

TEST_F(FormConfigTest, LeavesAnImageOfTheShownDialogInTheBuildFolder) {
  FirstRunLooks(settings, plugin_folder);
  settings.LinkColour = "#C00000";
  const std::string path = platform::program_folder() + "config_dialog.png";
  std::remove(path.c_str());  // an image of an earlier run is no proof
  test::ShownImage shown;
  Show([&](DialogDriver& driver) { shown = test::save_image(driver, path); });
  // Where no image was saved the test skips rather than fails, and the check below is not reached.
  if (!shown.saved) GTEST_SKIP() << "no window to take an image of here";
  test::expect_image_holds_client_area(path, shown);
}

}  // namespace
}  // namespace tarvel::plugin
