/*
 * Start takes the count from the caption. TimerTick, called by the timer, lowers the caption by
 * one per tick and repaints. The count-down ends either in Stop (mrOk) or at zero (mrCancel), and
 * both put the start count back in the caption. Execute installs an input-swallowing message hook
 * and pumps messages until the timer stops.
 */
#include "updater/wait.h"

#include "tarvel/platform/message_window.h"

namespace tarvel::updater {

// " 12abc" gives 12; "-5" gives 0, because the sign stops the digits.
std::int32_t LeadingNumber(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  std::uint32_t value = 0;  // unsigned, so that the wrap is defined
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = value * 10u + static_cast<std::uint32_t>(text[at] - '0');
  return static_cast<std::int32_t>(value);
}

TCustomWait::TCustomWait(TForm& owner, const std::string& name, platform::Bounds bounds)
    : TComponent(&owner),
      part_(owner.Form().add(platform::FormPartKind::Custom, name, bounds)),
      form_(owner),
      FTimer([this] { TimerTick(); }) {
  part_.on_paint = [this](platform::Canvas& canvas) { Paint(canvas); };
}

TCustomWait::~TCustomWait() { part_.on_paint = nullptr; }

void TCustomWait::Invalidate() { form_.Form().changed(part_, false); }

void TCustomWait::Start() {
  FInitial = LeadingNumber(FCaption);
  // A caption without a leading number, or one reading 0, starts the count-down from 15.
  if (FInitial == 0) {
    FInitial = 15;
    FCaption = "15";
  }
  FTimer.set_enabled(true);
  if (FOnWaitStart) FOnWaitStart(*this);
}

void TCustomWait::TimerTick() {
  // A caption reading 1 gives 0 and ends the count-down; FOnWait sees the new count before the
  // caption changes.
  const std::int32_t m = static_cast<std::int32_t>(static_cast<std::uint32_t>(LeadingNumber(FCaption)) - 1u);
  if (FOnWait) FOnWait(*this, m);
  if (m > 0) {
    FCaption = std::to_string(m);
  } else {
    FTimer.set_enabled(false);
    FCaption = "Timeout";
    // The timer is already off, so Execute's loop ends with mrCancel; the caption goes back to the
    // start count.
    FModalResult = mrCancel;
    FCaption = std::to_string(FInitial);
    if (FOnTimeout) FOnTimeout(*this);
  }
  Invalidate();
}

void TCustomWait::Stop() {
  FModalResult = mrOk;
  FTimer.set_enabled(false);
  FCaption = std::to_string(FInitial);
  if (FOnWaitStop) FOnWaitStop(*this);
}

void TCustomWait::ResetCount() { FCaption = std::to_string(FInitial); }

int TCustomWait::Execute() {
  // The remembered hook comes back on every way out, an error from an event handler included.
  struct HookRestorer {
    platform::MessageHook previous;
    ~HookRestorer() { platform::set_message_hook(std::move(previous)); }
  } restorer{platform::set_message_hook([this](const platform::QueuedMessage& message) {
    bool handled = false;
    SwallowInput(message, handled);
    return handled;
  })};
  FModalResult = mrNone;
  Start();
  // Ends only when the timer stops, either by Stop or by the count-down reaching zero.
  while (FTimer.enabled()) {
    if (FOnWaiting) FOnWaiting(*this);
    platform::process_messages();
  }
  return FModalResult;
}

void TCustomWait::SwallowInput(const platform::QueuedMessage& message, bool& handled) {
  switch (message.message) {
    case platform::kWmKeyDown:
    case platform::kWmSysKeyDown:
    case platform::kWmLButtonDown:
    case platform::kWmLButtonDblClk:
    case platform::kWmRButtonDown:
    case platform::kWmRButtonDblClk:
      if (beep) beep();
      handled = true;
      break;
    default:
      break;
  }
}

void TCustomWait::Paint(platform::Canvas& canvas) {
  const int W = part_.bounds.width;
  const int H = part_.bounds.height;
  // In 64 bits, so that a count far above the start cannot overflow the product.
  const std::int64_t product = static_cast<std::int64_t>(LeadingNumber(FCaption)) * (W - 7);
  // With W of 131, a start of 60 and a count of 30, bar is 30 * 124 / 60 = 62 pixels; a start of 0
  // draws no bar.
  const int bar = FInitial != 0 ? static_cast<int>(product / FInitial) : 0;
  canvas.set_pen_colour(FPen);
  canvas.set_font(FFont.name, FFont.points, FFont.fixed_pitch);
  canvas.set_brush_colour(platform::kWhite);
  canvas.rectangle(0, 0, W - 1, H - 1);
  canvas.set_brush_colour(platform::system_highlight_colour());
  canvas.rectangle(3, 3, bar + 3, H - 4);
  canvas.text_out(4, H / 2 - 8, FCaption);
}

void TWait::SetVisible(bool visible) {
  part_.visible = visible;
  form_.Form().changed(part_, false);
}

void TWait::SetBounds(platform::Bounds bounds) {
  part_.bounds = bounds;
  form_.Form().changed(part_, false);
}

}  // namespace tarvel::updater
