/*
 * Checks that the login page puts the snapshot's message after the plain head and the form last,
 * with the error fragment between them only on failure.
 */
#include "plugin/pages/login_page.h"

#include <gtest/gtest.h>

#include "plugin_fixture.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers

TEST(LoginPage, TheFormUnderTheMessageWithAndWithoutItsError) {
  TPageSnapshot snapshot;
  snapshot.settings = MissingKeySettings();
  snapshot.message = "hello\r\n";
  EXPECT_EQ(LoginPage(snapshot, false), kPlainHead + "hello\r\n" + Fragment("login_form"));
  EXPECT_EQ(LoginPage(snapshot, true), kPlainHead + "hello\r\n" + Fragment("login_error") + Fragment("login_form"));
}

}  // namespace
}  // namespace tarvel::plugin
