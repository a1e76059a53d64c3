/*
 * Tests the dialog layer. A DialogModel of controls holds the state and the events, and show_modal
 * shows it. A DialogScript set beforehand drives the shown dialog through a DialogDriver, which
 * types, clicks, chooses and reads back what the view shows. Each test builds a fresh Sample, runs
 * a script through show_scripted, then compares the model's state, the shown state and the order
 * of the events. The expected event lists show kModalOk closing as 1 and kModalCancel as 2.
 */
#include "tarvel/platform/dialog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarvel/platform/paths.h"
#include "dialog_checks.h"
#include "dialog_script.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

// A dialog with a control of every kind, and a record of the events that ran.
struct Sample {
  // The model is declared first because the control members below are added to it as the struct is
  // built, in declaration order. Its client area is 320 by 220.
  DialogModel model{"Sample", 320, 220};
  Control& name = model.add(ControlKind::Edit, "edName", "", {8, 8, 120, 21});
  Control& secret = model.add(ControlKind::Edit, "edSecret", "", {8, 34, 120, 21});
  Control& port = model.add(ControlKind::SpinEdit, "sePort", "", {8, 60, 70, 21});
  Control& check = model.add(ControlKind::CheckBox, "cbEnable", "Enable", {8, 86, 100, 17});
  Control& group = model.add(ControlKind::GroupBox, "gbInner", "Inner", {136, 8, 176, 56});
  // This edit is added with &group as its parent, so disabling the group box also disables it, as
  // later tests show.
  Control& inner = model.add(ControlKind::Edit, "edInner", "", {8, 20, 160, 21}, &group);
  Control& list = model.add(ControlKind::ListBox, "lbItems", "", {136, 70, 176, 60});
  Control& level = model.add(ControlKind::RadioGroup, "rgLevel", "Level", {136, 134, 176, 40});
  Control& swatch = model.add(ControlKind::Panel, "Panel1", "...", {90, 60, 30, 21});
  Control& note = model.add(ControlKind::Label, "lbNote", "Note", {8, 110, 120, 13});
  Control& fill = model.add(ControlKind::Button, "bnFill", "Fill", {8, 130, 75, 25});
  Control& ok = model.add(ControlKind::Button, "bnOk", "&Ok", {156, 186, 75, 25});
  Control& cancel = model.add(ControlKind::Button, "bnCancel", "&Cancel", {237, 186, 75, 25});
  std::vector<std::string> events;

  Sample() {
    secret.set_masked(true);
    // These bounds of 1 to 65535 set every clamped result in the SpinEdit tests below.
    port.set_bounds(1, 65535);
    port.set_value(80);
    list.set_items({"one", "two", "three"});
    level.set_items({"User", "Admin"});
    level.set_columns(2);
    level.set_selected(0);
    swatch.set_background(0x00FF0000);
    swatch.set_caption_colour(0x00FFFFFF);
    // The default button is the one Enter clicks, and the cancel button is the one Escape clicks,
    // as the closing test shows.
    ok.set_default(true);
    ok.set_modal_result(kModalOk);
    cancel.set_cancel(true);
    cancel.set_modal_result(kModalCancel);
    // The edits and the spin edit record changes, and the other interactive controls record
    // clicks. Fill and note record nothing unless a test gives them a handler.
    for (Control* control : {&name, &secret, &port, &inner})
      control->on_change = [this](Control& sender) { events.push_back("change " + sender.name()); };
    for (Control* control : {&check, &list, &level, &swatch, &ok, &cancel})
      control->on_click = [this](Control& sender) { events.push_back("click " + sender.name()); };
    model.on_show = [this] { events.push_back("show"); };
    // Records the result the dialog closed with, so each test can see how the dialog ended.
    model.on_close = [this](int result) { events.push_back("close " + std::to_string(result)); };
  }
};

// Shows the model with the script and takes the script away again, however the showing ends.
int show_scripted(DialogModel& model, DialogScript script) {
  // Its destructor clears the script even when show_modal throws, so a failing script cannot carry
  // over into the next test.
  struct Reset {
    ~Reset() { set_dialog_script(nullptr); }
  } reset;
  set_dialog_script(std::move(script));
  std::error_code error;
  // Returns once the dialog has closed, with the modal result it closed with.
  const int result = show_modal(model, error);
  EXPECT_FALSE(error) << error.message();
  return result;
}

// Only a whole number that fits in int32, with an optional sign, is read. "12abc", "" and
// "99999999999" are unreadable and give the lower bound 1, "70000" is clamped down to 65535, and
// "+7" reads as 7.
TEST(SpinEdit, ReadsItsTextAsAWholeNumberWithinTheBounds) {
  struct Case {
    std::string text;
    std::int32_t value;
  } cases[] = {{"80", 80}, {"1", 1}, {"65535", 65535}, {"0", 1}, {"70000", 65535}, {"-3", 1}, {"abc", 1},
               {"", 1}, {"12abc", 1}, {"99999999999", 1}, {"+7", 7}};
  for (const Case& c : cases) {
    // A fresh Sample for each case keeps one case's text from reaching the next.
    Sample sample;
    sample.port.set_text(c.text);
    EXPECT_EQ(sample.port.value(), c.value) << c.text;
  }
}

// set_value clamps before it writes the text: 0 and -5 show as 1, and 65536 and the largest int32
// show as 65535.
TEST(SpinEdit, AValueFromOutsideTheBoundsShowsAsTheNearestBound) {
  struct Case {
    std::int32_t put;
    std::string text;
  } cases[] = {{0, "1"}, {-5, "1"}, {65536, "65535"}, {2147483647, "65535"}, {443, "443"}};
  for (const Case& c : cases) {
    Sample sample;
    sample.port.set_value(c.put);
    EXPECT_EQ(sample.port.text(), c.text) << c.put;
  }
}

TEST(SpinEdit, ATypedValueOutsideTheBoundsComesToTheNearestBoundWhenTheFocusLeaves) {
  struct Case {
    std::string typed;
    std::string after;
  } cases[] = {{"70000", "65535"}, {"0", "1"}, {"8080", "8080"}, {"abc", "abc"}};
  for (const Case& c : cases) {
    Sample sample;
    std::string typed_shown, left_shown;
    // While typing, the text stays exactly as typed. Leaving the field clamps a readable number,
    // but unreadable text such as "abc" is left alone.
    show_scripted(sample.model, [&](DialogDriver& driver) {
      driver.type("sePort", c.typed);
      typed_shown = driver.shown("sePort").text;
      driver.leave("sePort");
      left_shown = driver.shown("sePort").text;
    });
    EXPECT_EQ(typed_shown, c.typed);
    EXPECT_EQ(left_shown, c.after) << c.typed;
    EXPECT_EQ(sample.port.text(), c.after) << c.typed;
  }
}

// Setting a text or check state that is already there runs no event. Changing the check state with
// set_checked runs on_click, both when it is set and when it is cleared.
TEST(Control, PuttingTheSameStateRunsNoEvent) {
  Sample sample;
  sample.name.set_text("ann");
  sample.name.set_text("ann");
  sample.check.set_checked(true);
  sample.check.set_checked(true);
  sample.check.set_checked(false);
  EXPECT_EQ(sample.events, (std::vector<std::string>{"change edName", "click cbEnable", "click cbEnable"}));
}

TEST(Control, AButtonWithAModalResultClosesTheDialogAfterItsClick) {
  Sample sample;
  // The click runs before the close, and the result comes from the button's modal result.
  int result = show_scripted(sample.model, [](DialogDriver& driver) { driver.click("bnOk"); });
  EXPECT_EQ(result, kModalOk);
  EXPECT_EQ(sample.events, (std::vector<std::string>{"show", "click bnOk", "close 1"}));
}

TEST(DialogView, TypingReachesTheModelAndRunsOnChangeOnce) {
  Sample sample;
  // Each whole typed text gives one change event, not one per character. The script ends without
  // closing, which gives the cancel result 2.
  show_scripted(sample.model, [](DialogDriver& driver) {
    driver.type("edName", "ann");
    driver.type("edSecret", "vintrale");
  });
  EXPECT_EQ(sample.name.text(), "ann");
  EXPECT_EQ(sample.secret.text(), "vintrale");
  EXPECT_EQ(sample.events, (std::vector<std::string>{"show", "change edName", "change edSecret", "close 2"}));
}

TEST(DialogView, WhatAHandlerChangesIsShownAtOnce) {
  Sample sample;
  // The handler changes the model while the dialog is shown. The reads that follow must find the
  // view already updated.
  sample.fill.on_click = [&sample](Control&) {
    sample.name.set_text("filled");
    sample.check.set_checked(true);
    sample.group.set_enabled(false);
    sample.list.add_item("four");
    sample.list.set_selected(3);
    sample.level.set_selected(1);
    sample.note.set_caption("Changed");
    // Set to 0, below the bound, so the view must show the clamped "1".
    sample.port.set_value(0);
    sample.model.set_caption("Renamed");
  };
  ShownControl name, check, inner, list, level, note, port;
  show_scripted(sample.model, [&](DialogDriver& driver) {
    driver.click("bnFill");
    name = driver.shown("edName");
    check = driver.shown("cbEnable");
    inner = driver.shown("edInner");
    list = driver.shown("lbItems");
    level = driver.shown("rgLevel");
    note = driver.shown("lbNote");
    port = driver.shown("sePort");
  });
  EXPECT_EQ(name.text, "filled");
  EXPECT_TRUE(check.checked);
  // The inner edit is shown disabled because its parent group was disabled.
  EXPECT_FALSE(inner.enabled);
  EXPECT_EQ(list.items, (std::vector<std::string>{"one", "two", "three", "four"}));
  EXPECT_EQ(list.selected, 3);
  EXPECT_EQ(level.selected, 1);
  EXPECT_EQ(note.text, "Changed");
  EXPECT_EQ(port.text, "1");
}

TEST(DialogView, AMaskedEditShowsItsTextMasked) {
  Sample sample;
  ShownControl secret, name;
  show_scripted(sample.model, [&](DialogDriver& driver) {
    secret = driver.shown("edSecret");
    name = driver.shown("edName");
  });
  EXPECT_TRUE(secret.masked);
  EXPECT_FALSE(name.masked);
}

TEST(DialogView, ChoosingAnItemSelectsItAndRunsOnClick) {
  Sample sample;
  ShownControl list, level;
  show_scripted(sample.model, [&](DialogDriver& driver) {
    // Indexes count from 0, so 2 is "three" and 1 is "Admin".
    driver.choose("lbItems", 2);
    driver.choose("rgLevel", 1);
    list = driver.shown("lbItems");
    level = driver.shown("rgLevel");
  });
  EXPECT_EQ(sample.list.selected(), 2);
  EXPECT_EQ(sample.level.selected(), 1);
  EXPECT_EQ(list.selected, 2);
  EXPECT_EQ(level.selected, 1);
  EXPECT_EQ(level.items, (std::vector<std::string>{"User", "Admin"}));
  EXPECT_EQ(sample.events, (std::vector<std::string>{"show", "click lbItems", "click rgLevel", "close 2"}));
}

TEST(DialogView, ACheckBoxClickChangesItsStateAndRunsOnClick) {
  Sample sample;
  bool shown_checked = false;
  show_scripted(sample.model, [&](DialogDriver& driver) {
    // A click on the check box turns it from unchecked to checked, in the model and in the view
    // alike.
    driver.click("cbEnable");
    shown_checked = driver.shown("cbEnable").checked;
  });
  EXPECT_TRUE(sample.check.checked());
  EXPECT_TRUE(shown_checked);
  EXPECT_EQ(sample.events, (std::vector<std::string>{"show", "click cbEnable", "close 2"}));
}

TEST(DialogView, ControlsThatAUserCannotReachRefuseTheScript) {
  Sample sample;
  sample.name.set_enabled(false);
  sample.group.set_enabled(false);
  int refused = 0;
  // Both the disabled edit and the edit inside the disabled group throw std::logic_error, and the
  // model's texts stay empty.
  show_scripted(sample.model, [&](DialogDriver& driver) {
    for (const char* name : {"edName", "edInner"}) {
      try {
        driver.type(name, "typed");
      } catch (const std::logic_error&) {
        ++refused;
      }
    }
    EXPECT_FALSE(driver.shown("edName").enabled);
    EXPECT_FALSE(driver.shown("edInner").enabled);
  });
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(sample.name.text(), "");
  EXPECT_EQ(sample.inner.text(), "");
}

// Enter clicks the default button and Escape clicks the cancel button, so both run a click. The
// close box and a script that simply ends close as cancel without any click.
TEST(DialogView, EveryWayOfClosingRunsTheCloseEventOnceWithItsResult) {
  struct Case {
    const char* how;
    std::function<void(DialogDriver&)> act;
    int result;
    std::vector<std::string> events;
  } cases[] = {
      {"ok", [](DialogDriver& d) { d.click("bnOk"); }, kModalOk, {"show", "click bnOk", "close 1"}},
      {"cancel", [](DialogDriver& d) { d.click("bnCancel"); }, kModalCancel, {"show", "click bnCancel", "close 2"}},
      {"enter", [](DialogDriver& d) { d.press_enter(); }, kModalOk, {"show", "click bnOk", "close 1"}},
      {"escape", [](DialogDriver& d) { d.press_escape(); }, kModalCancel, {"show", "click bnCancel", "close 2"}},
      {"close box", [](DialogDriver& d) { d.close_box(); }, kModalCancel, {"show", "close 2"}},
      {"script ends", [](DialogDriver&) {}, kModalCancel, {"show", "close 2"}},
  };
  for (const Case& c : cases) {
    Sample sample;
    EXPECT_EQ(show_scripted(sample.model, c.act), c.result) << c.how;
    EXPECT_EQ(sample.events, c.events) << c.how;
    EXPECT_FALSE(sample.model.showing()) << c.how;
  }
}

TEST(DialogView, ADialogShownFromAHandlerRunsInsideTheFirst) {
  Sample outer;
  DialogModel inner_model("Inner dialog", 200, 80);
  Control& inner_edit = inner_model.add(ControlKind::Edit, "edWord", "", {8, 8, 180, 21});
  Control& inner_ok = inner_model.add(ControlKind::Button, "bnOk", "&Ok", {113, 45, 75, 25});
  inner_ok.set_modal_result(kModalOk);
  int inner_result = kModalNone;
  outer.fill.on_click = [&](Control&) {
    std::error_code error;
    inner_result = show_modal(inner_model, error);
    EXPECT_FALSE(error) << error.message();
    // Runs after the inner dialog has closed, and copies the typed word back into the outer edit.
    outer.name.set_text(inner_edit.text());
  };
  std::string shown_after;
  // The same script runs for each dialog shown. It tells the nested dialog apart by its caption
  // and closes it with Ok before returning.
  show_scripted(outer.model, [&](DialogDriver& driver) {
    if (driver.model().caption() == "Inner dialog") {
      driver.type("edWord", "nested");
      driver.click("bnOk");
      return;
    }
    driver.click("bnFill");
    // Read after the click, so the outer view must already show what the nested dialog's handler
    // wrote.
    shown_after = driver.shown("edName").text;
  });
  EXPECT_EQ(inner_result, kModalOk);
  EXPECT_EQ(shown_after, "nested");
}

TEST(DialogView, AFailingScriptClosesTheDialogAndReachesTheCaller) {
  Sample sample;
  // The throw closes the dialog as cancel and reaches the caller through show_modal.
  EXPECT_THROW(show_scripted(sample.model, [](DialogDriver&) { throw std::runtime_error("script failed"); }),
               std::runtime_error);
  EXPECT_FALSE(sample.model.showing());
  EXPECT_EQ(sample.events, (std::vector<std::string>{"show", "close 2"}));
}

#ifndef _WIN32
TEST(DialogView, WithoutAScriptTheDialogClosesAtOnceAsByItsCloseBox) {
  Sample sample;
  std::error_code error;
  EXPECT_EQ(show_modal(sample.model, error), kModalCancel);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(sample.events, (std::vector<std::string>{"show", "close 2"}));
}

TEST(SystemDialogServices, HaveNoPickersAndKeepTheCursorState) {
  // On this system the pickers return nothing here, while the busy state is stored and read back.
  DialogServices services = system_dialog_services();
  EXPECT_FALSE(services.pick_folder("Select Directory", "Z:\\tmp\\"));
  EXPECT_FALSE(services.pick_colour(0x00FF00));
  services.set_cursor_busy(true);
  EXPECT_TRUE(services.cursor_busy());
  services.set_cursor_busy(false);
  EXPECT_FALSE(services.cursor_busy());
}
#endif

TEST(DialogView, SavesAnImageOfTheShownDialog) {
  Sample sample;
  const std::string path = program_folder() + "dialog_sample.png";
  std::remove(path.c_str());  // an image of an earlier run is no proof
  test::ShownImage shown;
  show_scripted(sample.model, [&](DialogDriver& driver) {
    driver.type("edName", "Ann");
    shown = test::save_image(driver, path);
  });
  // Some runs have no window to take an image of, so the test is skipped there rather than failed.
  if (!shown.saved) GTEST_SKIP() << "no window to take an image of here";
  // The saved client area must match the 320 by 220 that Sample gives its model.
  EXPECT_EQ(shown.client_width, 320);
  EXPECT_EQ(shown.client_height, 220);
  test::expect_image_holds_client_area(path, shown);
}

}  // namespace
}  // namespace tarvel::platform
