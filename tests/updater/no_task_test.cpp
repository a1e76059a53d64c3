/*
 * Tests TNoTask, which hooks its owner form's window procedure and keeps the application window
 * hidden according to HideForm. The fixture gives each test a new application window and destroys
 * it afterwards. In each test the form is built, the hider is attached (which swaps the procedure
 * at once), and then LoadComponents runs the hider's Loaded, where the first hiding happens. Later
 * showings of the form hide the window again through the hook, until the hider is destroyed and
 * the form's own procedure is back.
 */
#include "updater/no_task.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "tarvel/platform/application.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/top_level_windows.h"

namespace tarvel::updater {
namespace {

using platform::ShowCommand;

// Each test has an application window of its own, under a title no other window carries.
class NoTaskTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counter keeps rising across the tests of one process, so the first SetUp uses 1, the
    // next 2, and so on.
    static int run = 0;
    platform::set_application_title("Tarvel task-bar test " + std::to_string(++run));
    app_ = platform::application_window();
  }
  void TearDown() override {
    // Messages are processed after the destruction so that the window's teardown is handled before
    // the next test makes its own window.
    platform::destroy_application_window();
    platform::process_messages();
  }

  platform::WindowHandle app_ = nullptr;
};

TEST_F(NoTaskTest, TheApplicationWindowStaysHiddenHoweverOftenTheFormIsShown) {
  // The window starts visible, so a later false can only come from the hider.
  ASSERT_TRUE(platform::window_visible(app_));
  TForm form("Hider test", 100, 40, false);
  const platform::WindowProcedureAddress own = platform::window_procedure(form.Handle());
  TNoTask hider(&form);
  // Merely constructing the hider replaces the procedure, even before anything is loaded.
  EXPECT_NE(platform::window_procedure(form.Handle()), own) << "hooked";
  EXPECT_TRUE(platform::window_visible(app_)) << "nothing hidden before the form is loaded";
  // The hider registered itself with the form through its owner, so LoadComponents reaches its
  // Loaded.
  form.LoadComponents();
  EXPECT_FALSE(platform::window_visible(app_));
  // Two rounds show that the hiding repeats on every showing, not only on the first.
  for (int showing = 0; showing < 2; ++showing) {
    platform::show_window(app_, ShowCommand::restore);  // something brings the button back
    ASSERT_TRUE(platform::window_visible(app_));
    form.Show();
    // The show's messages must reach the hooked procedure before the check.
    platform::process_messages();
    EXPECT_FALSE(platform::window_visible(app_)) << "showing " << showing;
    EXPECT_TRUE(platform::window_visible(form.Handle()));
    form.Hide();
  }
}

TEST_F(NoTaskTest, HideFormFalseRestoresTheButtonAtOnceAndTrueHidesItAgain) {
  TForm form("Hider test", 100, 40, false);
  TNoTask hider(&form);
  form.LoadComponents();
  ASSERT_FALSE(platform::window_visible(app_));
  // Turning HideForm off shows the window at once, without waiting for a showing.
  hider.SetHideForm(false);
  EXPECT_FALSE(hider.HideForm());
  EXPECT_TRUE(platform::window_visible(app_));
  form.Show();
  EXPECT_TRUE(platform::window_visible(app_)) << "a showing restores it too";
  // Turning it back on hides the window at once as well.
  hider.SetHideForm(true);
  EXPECT_FALSE(platform::window_visible(app_));
}

TEST_F(NoTaskTest, DestructionPutsTheFormsOwnProcedureBack) {
  TForm form("Hider test", 100, 40, false);
  const platform::WindowProcedureAddress own = platform::window_procedure(form.Handle());
  {
    TNoTask hider(&form);
    EXPECT_NE(platform::window_procedure(form.Handle()), own);
  }
  EXPECT_EQ(platform::window_procedure(form.Handle()), own);
  form.Show();
  EXPECT_TRUE(platform::window_visible(app_)) << "no hider any more";
}

TEST_F(NoTaskTest, WithoutAnOwnerNothingIsHookedOrHidden) {
  TForm form("Other form", 100, 40, false);
  const platform::WindowProcedureAddress own = platform::window_procedure(form.Handle());
  // With no owner there is no form to hook, but Loaded still hides the application window
  // directly.
  TNoTask hider(nullptr);
  EXPECT_EQ(platform::window_procedure(form.Handle()), own) << "no form hooked";
  hider.Loaded();
  EXPECT_FALSE(platform::window_visible(app_)) << "Loaded still applies HideForm";
  // With nothing hooked, showing some other form leaves the restored window visible.
  platform::show_window(app_, ShowCommand::restore);
  form.Show();
  EXPECT_TRUE(platform::window_visible(app_));
}

TEST_F(NoTaskTest, TheDesignTimeChecksRefuseOnlyWhileDesigning) {
  TForm form("Designed form", 100, 40, false);
  // Only a designing hider checks for a second one on the same form, and throws
  // TDuplicateComponent when it finds one.
  TNoTask first(&form, true);
  EXPECT_THROW((TNoTask{&form, true}), TDuplicateComponent);
  TNoTask second(&form);  // a running program is not checked
  TComponent not_a_form(nullptr);
  try {
    // A designing hider whose owner is not a TForm is refused with TFormNotOwner.
    TNoTask refused(&not_a_form, true);
    FAIL() << "no refusal";
  } catch (const TFormNotOwner& error) {
    EXPECT_STREQ(error.what(), "The owner of TNoTask Component is not a TForm");
  }
  // A running hider does not check its owner, so the conversion of that owner to a form fails with
  // std::bad_cast.
  EXPECT_THROW(TNoTask{&not_a_form}, std::bad_cast);
  EXPECT_STREQ(TDuplicateComponent().what(), "There is already a TNoTask component on this Form");
  first.Loaded();
  EXPECT_TRUE(platform::window_visible(app_)) << "a designed component hides nothing";
}

}  // namespace
}  // namespace tarvel::updater
