/*
 * Shares one run of the monitor's five player requests among page threads: Get joins the open run
 * or opens one, whose opener sends a message to the player's thread so that its handler calls
 * Serve, and fetches on its own thread when no Serve took the run. Take detaches the open run
 * under the mutex, so each run is completed once and the next Get opens a new one.
 * HandMonitorFetchesTo sets the window and message that the hand-over reads.
 */
#include "plugin/player/shared_fetch.h"

#include <atomic>
#include <exception>
#include <stdexcept>

#include "plugin/player/plugin_record.h"
#include "plugin/player/winamp_requests.h"

namespace tarvel::plugin {

TPlayerAnswers SharedFetch::Get() {
  std::shared_ptr<Run> run;
  bool opened = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) {
      open_ = std::make_shared<Run>();
      opened = true;
    }
    run = open_;
  }
  if (opened) {
    std::exception_ptr failure;
    try {
      if (hand_over_) hand_over_(*this);
    } catch (...) {
      failure = std::current_exception();
    }
    // A run that no Serve has taken by now is its opener's to end; one that was taken ends there.
    if (Take(run)) {
      // A hand-over that timed out ends the run with its error, so all its callers get the
      // timeout.
      if (failure)
        run->outcome.set_exception(failure);
      else
        Complete(*run);
    }
  }
  // Joiners wait here until the run ends; get rethrows a failed run's exception to each caller.
  return run->shared.get();
}

void SharedFetch::Serve() {
  if (const std::shared_ptr<Run> run = Take(nullptr)) Complete(*run);
}

void SharedFetch::Complete(Run& run) {
  try {
    run.outcome.set_value(fetch_());
  } catch (...) {
    run.outcome.set_exception(std::current_exception());
  }
}

std::shared_ptr<SharedFetch::Run> SharedFetch::Take(const std::shared_ptr<Run>& run) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A null run takes whatever is open, as Serve does; a different open run means this one was
  // already taken and a newer one opened, which is left for its own opener.
  if (!open_ || (run && open_ != run)) return nullptr;
  return std::move(open_);
}

namespace {

std::atomic<platform::WindowHandle> monitor_window{nullptr};
std::atomic<unsigned> monitor_message{0};

TPlayerAnswers FetchFromPlayer() {
  TPlayerAnswers answers;
  answers.ListPos = static_cast<std::int32_t>(SendWinampIpc(IPC_GETLISTPOS, 0));
  answers.Title = SendWinampIpcText(IPC_GETPLAYLISTTITLE,
                                    static_cast<std::uintptr_t>(static_cast<std::intptr_t>(answers.ListPos)));
  answers.OutputTime = static_cast<std::int32_t>(SendWinampIpc(IPC_GETOUTPUTTIME, 0));
  answers.TrackLength = static_cast<std::int32_t>(SendWinampIpc(IPC_GETOUTPUTTIME, 1));
  answers.Kbps = static_cast<std::int32_t>(SendWinampIpc(IPC_GETINFO, 1));
  return answers;
}

// The message names no object: whatever sends it, the handler serves the one shared fetch.
void HandToPlayerThread(SharedFetch&) {
  const platform::WindowHandle window = monitor_window;
  // Only on the player's own thread are the five requests calls rather than sends.
  if (!window || !platform::windows_share_a_thread(window, Plugin.hwndParent)) return;
  std::intptr_t ignored = 0;
  if (platform::send_message_timeout(window, monitor_message, 0, 0, kWinampAnswerTimeout, ignored))
    throw std::runtime_error(kWinampNoAnswer);
}

SharedFetch& MonitorFetch() {
  static SharedFetch shared(FetchFromPlayer, HandToPlayerThread);
  return shared;
}

}  // namespace

TPlayerAnswers AskPlayerForMonitor() { return MonitorFetch().Get(); }

void HandMonitorFetchesTo(platform::WindowHandle window, unsigned message) {
  monitor_message = message;
  monitor_window = window;
}

void ServeMonitorFetch() { MonitorFetch().Serve(); }

}  // namespace tarvel::plugin
