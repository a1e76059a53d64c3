/*
 * Tests LeadingNumber and TWait, a countdown bar component. Start reads the start count from the
 * caption. Each timer tick lowers the count and reports it to OnWait, and reaching zero fires
 * OnTimeout with the modal result Cancel, while Stop ends with OK. Either way the caption is set
 * back to the start count. Execute waits with a message hook that swallows clicks and key presses
 * with a beep, and it puts the previous hook back even when a handler throws. Paint is checked
 * through RecordingCanvas, which turns each drawing call into a line of text.
 */
#include "updater/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "eventually.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::updater {
namespace {

using platform::QueuedMessage;

// What a paint would put on the screen, as text.
class RecordingCanvas final : public platform::Canvas {
 public:
  // The figures are kept in the order they were drawn.
  std::vector<std::string> figures;
  void set_pen_colour(platform::ColourValue) override {}
  // The brush is remembered only so that rectangle can tell white from any other colour, which it
  // records as highlight.
  void set_brush_colour(platform::ColourValue colour) override { brush_ = colour; }
  void set_font(const std::string& name, int points, bool fixed) override {
    figures.push_back("font " + name + " " + std::to_string(points) + (fixed ? " fixed" : ""));
  }
  void rectangle(int l, int t, int r, int b) override {
    figures.push_back((brush_ == platform::kWhite ? "white " : "highlight ") + std::to_string(l) + "," +
                      std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b));
  }
  void text_out(int x, int y, const std::string& text) override {
    figures.push_back("text " + std::to_string(x) + "," + std::to_string(y) + " " + text);
  }

 private:
  platform::ColourValue brush_ = 0;
};

// Runs the thread's messages until the bar stops, within a bound.
void run_while_running(TWait& wait) {
  // The loop pumps messages every millisecond for up to ten seconds, so the timer's ticks are
  // delivered.
  EXPECT_TRUE(test::eventually(
      [&wait] {
        platform::process_messages();
        return !wait.Running();
      },
      std::chrono::seconds(10), std::chrono::milliseconds(1)))
      << "the bar still runs";
}

TEST(LeadingNumber, ReadsTheDigitsAfterLeadingBlanks) {
  struct Case {
    std::string text;
    std::int32_t number;
  };
  // Only spaces are skipped, so a tab gives 0, and a sign is not read, so -5 gives 0. The digits
  // wrap modulo 2^32 into an int32: 4294967297 gives 1 and 2147483648 gives the int32 minimum.
  for (const Case& c : {Case{"60", 60}, Case{"  12 seconds", 12}, Case{"Timeout", 0}, Case{"", 0}, Case{"0", 0},
                        Case{"3abc", 3}, Case{" -5", 0}, Case{"\t7", 0}, Case{"4294967297", 1},
                        Case{"2147483648", -2147483647 - 1}}) {
    EXPECT_EQ(LeadingNumber(c.text), c.number) << c.text;
  }
}

class WaitTest : public testing::Test {
 protected:
  TForm form_{"Wait test", 300, 60, false};
  // wait_ is declared after form_, so it is built after its owner and destroyed before it.
  TWait wait_{form_, "Wait1"};
  std::vector<std::int32_t> counts_;
  std::vector<std::string> events_;

  void SetUp() override {
    wait_.SetInterval(20);
    wait_.SetOnWait([this](TComponent&, std::int32_t count) { counts_.push_back(count); });
    wait_.SetOnWaitStart([this](TComponent&) { events_.push_back("start"); });
    wait_.SetOnWaitStop([this](TComponent&) { events_.push_back("stop"); });
    // The handler reads the caption as it stands when the timeout fires.
    wait_.SetOnTimeout([this](TComponent&) { events_.push_back("timeout " + wait_.Caption()); });
  }
};

TEST_F(WaitTest, ThreeCountsDownToATimeOutAndEndsAtItsStartCount) {
  wait_.SetCaption("3");
  wait_.Start();
  EXPECT_TRUE(wait_.Running());
  run_while_running(wait_);
  // A start at 3 ticks down to 2, 1 and 0, and OnWait still fires for the 0 before the timeout.
  EXPECT_EQ(counts_, (std::vector<std::int32_t>{2, 1, 0}));
  EXPECT_EQ(events_, (std::vector<std::string>{"start", "timeout 3"}));
  EXPECT_EQ(wait_.Caption(), "3");
  EXPECT_EQ(wait_.ModalResult(), mrCancel);
  EXPECT_FALSE(wait_.Running());
}

TEST_F(WaitTest, ACaptionWithoutANumberStartsAtFifteenAndOneTimesOutAtTheFirstTick) {
  // A caption of 0, of no digits or an empty one starts at 15, and Start writes that 15 into the
  // caption.
  for (const std::string caption : {"0", "abc", ""}) {
    wait_.SetCaption(caption);
    wait_.Start();
    EXPECT_EQ(wait_.Caption(), "15") << caption;
    wait_.Stop();
  }
  counts_.clear();
  wait_.SetCaption("1");
  wait_.Start();
  run_while_running(wait_);
  EXPECT_EQ(counts_, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(wait_.Caption(), "1");
}

TEST_F(WaitTest, StopDuringExecuteEndsItWithOkAndTheStartCount) {
  wait_.SetCaption("5");
  // Stopping after the second count makes Execute return OK, with no timeout event.
  wait_.SetOnWaiting([this](TComponent&) {
    if (counts_.size() == 2) wait_.Stop();
  });
  EXPECT_EQ(wait_.Execute(), mrOk);
  EXPECT_EQ(counts_, (std::vector<std::int32_t>{4, 3}));
  EXPECT_EQ(wait_.Caption(), "5");
  EXPECT_EQ(events_, (std::vector<std::string>{"start", "stop"}));
}

TEST_F(WaitTest, ExecuteSwallowsClicksAndKeysWithABeepAndPutsTheHookBack) {
  int beeps = 0;
  wait_.beep = [&] { ++beeps; };
  int outer_calls = 0;
  // The outer hook counts its calls and passes every message on.
  platform::set_message_hook([&](const QueuedMessage&) { return ++outer_calls, false; });
  std::vector<std::pair<unsigned, bool>> kept;
  wait_.SetCaption("2");
  wait_.SetOnWaiting([&](TComponent&) {
    if (!kept.empty()) return;
    // The hook in force during the wait, tried on each kind of message.
    platform::MessageHook current = platform::set_message_hook(nullptr);
    for (unsigned message : {platform::kWmKeyDown, platform::kWmSysKeyDown, platform::kWmLButtonDown,
                             platform::kWmLButtonDblClk, platform::kWmRButtonDown, platform::kWmRButtonDblClk,
                             platform::kWmMButtonDown, platform::kWmMouseMove, platform::kWmKeyUp,
                             platform::kWmChar, platform::kWmTimer, platform::kWmPaint})
      kept.emplace_back(message, current(QueuedMessage{nullptr, message, 0, 0}));
    platform::set_message_hook(current);
  });
  EXPECT_EQ(wait_.Execute(), mrCancel);
  // Key and system-key downs and left and right presses and double clicks are swallowed. Middle
  // presses, moves, key-ups, characters, timers and paints pass through. The six swallowed
  // messages match the six beeps.
  const std::vector<std::pair<unsigned, bool>> expected{
      {platform::kWmKeyDown, true},     {platform::kWmSysKeyDown, true},    {platform::kWmLButtonDown, true},
      {platform::kWmLButtonDblClk, true}, {platform::kWmRButtonDown, true}, {platform::kWmRButtonDblClk, true},
      {platform::kWmMButtonDown, false}, {platform::kWmMouseMove, false},   {platform::kWmKeyUp, false},
      {platform::kWmChar, false},       {platform::kWmTimer, false},        {platform::kWmPaint, false}};
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(beeps, 6);
  platform::MessageHook after = platform::set_message_hook(nullptr);
  ASSERT_TRUE(after);
  after(QueuedMessage{nullptr, platform::kWmLButtonDown, 0, 0});
  // A single call on the restored hook reaches the counting hook from before Execute.
  EXPECT_EQ(outer_calls, 1) << "the hook from before Execute is back";
}

TEST_F(WaitTest, AnErrorFromAnEventHandlerStillPutsTheHookBack) {
  bool outer = false;
  platform::set_message_hook([&](const QueuedMessage&) { return outer = true; });
  wait_.SetCaption("3");
  wait_.SetOnWaiting([](TComponent&) { throw std::runtime_error("handler failed"); });
  // The handler's exception leaves Execute, yet the earlier hook is restored.
  EXPECT_THROW(wait_.Execute(), std::runtime_error);
  wait_.Stop();
  platform::MessageHook after = platform::set_message_hook(nullptr);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after(QueuedMessage{nullptr, platform::kWmKeyDown, 0, 0}));
  EXPECT_TRUE(outer);
}

TEST_F(WaitTest, PaintDrawsTheFrameTheBarForTheCountAndTheCaption) {
  RecordingCanvas full;
  // The frame spans the size less one, and the bar is inset by 3 to 188,28, which is full at 60 of
  // 60. The text's top is 32 div 2 - 8 = 8.
  wait_.Paint(full);  // 192 x 32 at the start count 60
  EXPECT_EQ(full.figures, (std::vector<std::string>{"font Courier 8 fixed", "white 0,0,191,31",
                                                    "highlight 3,3,188,28", "text 4,8 60"}));
  wait_.SetCaption("3");
  wait_.Start();
  wait_.TimerTick();
  wait_.Stop();
  wait_.SetCaption("2");
  RecordingCanvas two_of_three;
  // One tick from 3 leaves the last Start's count of 3 as the divisor, so the bar's right edge is
  // 3 + 123 = 126.
  wait_.Paint(two_of_three);  // 2 x 185 div 3 = 123
  EXPECT_EQ(two_of_three.figures[2], "highlight 3,3,126,28");
  // A 131 by 16 component gives the frame 130,15 and an empty bar whose right edge equals its left
  // edge, 3.
  TWait small(form_, "Wait2", {666, 11, 131, 16});
  small.SetCaption("0");
  RecordingCanvas zero;
  small.Paint(zero);  // the count 0 of 60: no bar, the caption at 16 div 2 - 8
  EXPECT_EQ(zero.figures, (std::vector<std::string>{"font Courier 8 fixed", "white 0,0,130,15",
                                                    "highlight 3,3,3,12", "text 4,0 0"}));
}

}  // namespace
}  // namespace tarvel::updater
