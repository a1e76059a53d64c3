#pragma once
// TWait: a count-down bar. From a start number shown as its caption it counts down once per interval
// and draws a bar whose length follows the count; Execute waits modally until the count-down ends,
// with the rest of the program running and key presses and mouse clicks swallowed.
#include <cstdint>
#include <functional>
#include <string>

#include "tarvel/platform/form.h"
#include "tarvel/platform/message_hook.h"
#include "tarvel/platform/timer.h"
#include "updater/components.h"

namespace tarvel::updater {

// The value of the decimal digits at the start of the text, after any leading blanks; 0 without any.
// Wraps silently in 32 bits.
std::int32_t LeadingNumber(const std::string& text);

using TWaitEvent = std::function<void(TComponent& Sender, std::int32_t Count)>;
using TNotifyEvent = std::function<void(TComponent& Sender)>;

// The class library's modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TCustomWait : public TComponent {
 public:
  // On the owner form, as a part of its own (192 x 32, or the bounds given).
  TCustomWait(TForm& owner, const std::string& name, platform::Bounds bounds = {0, 0, 192, 32});
  ~TCustomWait() override;

  virtual void Paint(platform::Canvas& canvas);
  virtual void Start();
  virtual void Stop();
  virtual int Execute();  // the modal result
  virtual void ResetCount();

  void TimerTick();
  // The message hook while Execute runs: clicks and key presses beep and go nowhere.
  void SwallowInput(const platform::QueuedMessage& message, bool& handled);

  // How a beep sounds; the system's default beep until set.
  std::function<void()> beep = platform::message_beep;

 protected:
  void Invalidate();

  platform::FormPart& part_;
  TForm& form_;
  // The pen, font and brush that Paint gives the canvas.
  platform::ColourValue FPen = 0;
  struct Font {
    std::string name = "Courier";
    int points = 8;
    bool fixed_pitch = true;
  } FFont;
  platform::ColourValue FBrush = platform::kWhite;
  std::string FCaption = "60";
  platform::Timer FTimer;
  TWaitEvent FOnWait;
  TNotifyEvent FOnWaiting;
  TNotifyEvent FOnWaitStart;
  TNotifyEvent FOnWaitStop;
  TNotifyEvent FOnTimeout;
  int FModalResult = mrNone;
  std::int32_t FInitial = 60;
};

class TWait : public TCustomWait {
 public:
  using TCustomWait::TCustomWait;

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption) { FCaption = caption; }  // no repaint
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int result) { FModalResult = result; }
  std::uint16_t Interval() const { return ReadInterval(); }
  void SetInterval(std::uint16_t milliseconds) { WriteInterval(milliseconds); }
  void SetOnWait(TWaitEvent event) { FOnWait = std::move(event); }
  void SetOnWaiting(TNotifyEvent event) { FOnWaiting = std::move(event); }
  void SetOnWaitStart(TNotifyEvent event) { FOnWaitStart = std::move(event); }
  void SetOnWaitStop(TNotifyEvent event) { FOnWaitStop = std::move(event); }
  void SetOnTimeout(TNotifyEvent event) { FOnTimeout = std::move(event); }
  bool Running() const { return ReadRunning(); }
  bool Visible() const { return part_.visible; }
  void SetVisible(bool visible);
  void SetBounds(platform::Bounds bounds);

 private:
  std::uint16_t ReadInterval() const { return static_cast<std::uint16_t>(FTimer.interval()); }
  void WriteInterval(std::uint16_t milliseconds) { FTimer.set_interval(milliseconds); }
  bool ReadRunning() const { return FTimer.enabled(); }
};

}  // namespace tarvel::updater
