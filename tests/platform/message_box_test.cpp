/*
 * Tests message_box in its two non-interactive modes. A script set with set_message_box_script
 * receives each box and supplies the answer. With no script, the box is printed to stderr as a
 * "[message box]" line with the caption, followed by the text, and is answered from
 * TARVEL_MESSAGEBOX_ANSWERS or else by its default button. The fixture clears the script after
 * every test so none carries over.
 */
#include "tarvel/platform/message_box.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialog_script.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

// Every test leaves no script behind.
class MessageBoxTest : public testing::Test {
 protected:
  // _putenv_s changes the environment of the whole process, so the setting also holds for every
  // later test.
  void SetUp() override {
#ifdef _WIN32
    // Automated runs never show a real box.
    _putenv_s("TARVEL_MESSAGEBOX", "stderr");
#endif
  }
  void TearDown() override { set_message_box_script(nullptr); }
};

TEST_F(MessageBoxTest, AScriptSeesTheBoxAndAnswersIt) {
  struct Case {
    unsigned type;
    int answer;
  };
  // The script receives the text, the caption and the full type bits unchanged. Its return value
  // becomes the answer, and nothing is printed.
  for (const Case& c : {Case{kMbOk, kIdOk}, Case{kMbOkCancel | kMbIconQuestion, kIdCancel},
                        Case{kMbYesNo | kMbIconWarning, kIdNo}, Case{kMbYesNo, kIdYes}}) {
    SCOPED_TRACE(c.type);
    std::string seen_text, seen_caption;
    unsigned seen_type = ~0u;
    set_message_box_script([&](const std::string& text, const std::string& caption, unsigned type) {
      seen_text = text;
      seen_caption = caption;
      seen_type = type;
      return c.answer;
    });
    testing::internal::CaptureStderr();
    const int answer = message_box("Delete the user \"ann\"?", "Tarvel", c.type);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen_text, "Delete the user \"ann\"?");
    EXPECT_EQ(seen_caption, "Tarvel");
    EXPECT_EQ(seen_type, c.type);
  }
}

TEST_F(MessageBoxTest, WithoutAScriptTheBoxGoesToStderrAndTakesItsDefaultButton) {
  struct Case {
    unsigned type;
    int answer;
  };
  // Icon bits do not change the default button: OK and OK-Cancel boxes answer OK, and Yes-No boxes
  // answer Yes.
  for (const Case& c : {Case{kMbOk, kIdOk}, Case{kMbOk | kMbIconError, kIdOk}, Case{kMbOkCancel, kIdOk},
                        Case{kMbOkCancel | kMbIconWarning, kIdOk}, Case{kMbYesNo, kIdYes},
                        Case{kMbYesNo | kMbIconQuestion, kIdYes}}) {
    SCOPED_TRACE(c.type);
    testing::internal::CaptureStderr();
    const int answer = message_box("The port 8080 is in use.\nChoose another one.", "Tarvel server", c.type);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[message box] Tarvel server\nThe port 8080 is in use.\nChoose another one.\n");
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(MessageBoxTest, ResettingTheScriptBringsBackTheDefaultAnswer) {
  set_message_box_script([](const std::string&, const std::string&, unsigned) { return kIdNo; });
  EXPECT_EQ(message_box("Quit?", "Tarvel", kMbYesNo), kIdNo);
  set_message_box_script(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(message_box("Quit?", "Tarvel", kMbYesNo), kIdYes);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[message box] Tarvel\nQuit?\n");
}

void set_answers(const char* answers) { test::set_environment("TARVEL_MESSAGEBOX_ANSWERS", answers); }

TEST_F(MessageBoxTest, BoxesOnStderrTakeTheGivenAnswersInOrderThenTheirDefaultButton) {
  struct Case {
    const char* answers;
    std::vector<unsigned> boxes;
    std::vector<int> expected;
  };
  // Answers are comma-separated, matched ignoring case, and used one per box in order. An unknown
  // word or an empty entry still uses up its place and yields the default, so "maybe,,no" gives
  // Yes, Yes, No. Boxes beyond the list take their default, like the third box of "cancel,ok".
  const Case cases[] = {
      {"no", {kMbYesNo | kMbIconQuestion, kMbYesNo}, {kIdNo, kIdYes}},
      {"yes,No", {kMbYesNo, kMbYesNo | kMbIconWarning, kMbOk}, {kIdYes, kIdNo, kIdOk}},
      {"cancel,ok", {kMbOkCancel, kMbOkCancel, kMbOkCancel}, {kIdCancel, kIdOk, kIdOk}},
      {"maybe,,no", {kMbYesNo, kMbYesNo, kMbYesNo}, {kIdYes, kIdYes, kIdNo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    set_answers(c.answers);
    std::vector<int> answers;
    testing::internal::CaptureStderr();
    for (unsigned type : c.boxes) answers.push_back(message_box("Go on?", "Update", type));
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answers, c.expected);
    // rfind at position 0 only checks that the captured output begins with the first printed box.
    EXPECT_EQ(shown.rfind("[message box] Update\nGo on?\n", 0), 0u);
  }
  // An empty list brings back the plain default. The captured text is read only to end the
  // capture.
  set_answers("");
  testing::internal::CaptureStderr();
  EXPECT_EQ(message_box("Go on?", "Update", kMbYesNo), kIdYes);
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace tarvel::platform
