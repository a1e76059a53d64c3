#pragma once
// What the monitor page asks the player, fetched once for many pages. The pages that ask before a
// fetch begins share it, so every page still shows the player's state as it was after its request
// arrived, and the fetches run one after another on the player's own thread: the page that opens a
// fetch hands it to that thread, which begins it as soon as it has ended the one before, without
// waiting for any page's thread to wake up.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

// The player's answers to the monitor's five requests, in the order they are asked.
struct TPlayerAnswers {
  std::int32_t ListPos = 0;        // index of the current entry
  std::string Title;               // that entry's title
  std::int32_t OutputTime = 0;     // position in milliseconds, negative when nothing plays
  std::int32_t TrackLength = 0;    // length in seconds, negative when unknown
  std::int32_t Kbps = 0;           // bit rate
};

// Shares the runs of `fetch` among the callers of Get, as above. The first caller that finds no run
// open opens one and calls `hand_over`, which is to have the player's thread call Serve and return
// once that thread has handled it; it throws when the thread did not take it up in time, and every
// caller of that run gets the error. A run that no Serve took (no such thread, or it declined) is
// fetched by its opener on its own thread. A failure of a run (an exception) is what all its callers
// get; the next caller opens a new run.
class SharedFetch {
 public:
  using HandOver = std::function<void(SharedFetch&)>;
  SharedFetch(std::function<TPlayerAnswers()> fetch, HandOver hand_over)
      : fetch_(std::move(fetch)), hand_over_(std::move(hand_over)) {}
  TPlayerAnswers Get();
  // On the player's thread: one fetch for every caller of the open run, if there is one.
  void Serve();

 private:
  struct Run {
    std::promise<TPlayerAnswers> outcome;
    std::shared_future<TPlayerAnswers> shared = outcome.get_future().share();
  };
  void Complete(Run& run);
  // Takes the open run for its fetch, if it is still `run` (any run when null).
  std::shared_ptr<Run> Take(const std::shared_ptr<Run>& run);

  std::function<TPlayerAnswers()> fetch_;
  HandOver hand_over_;
  std::mutex mutex_;
  std::shared_ptr<Run> open_;  // the run that callers join; null when none is open
};

// The five requests to the player, shared as above: calls on the player's thread when the fetch is
// handed over there, otherwise blocking sends to its window from the opener's thread.
TPlayerAnswers AskPlayerForMonitor();

// While `window` is on the thread of the player's window, the monitor's fetches are handed to that
// thread by sending `message` to it, whose handler calls ServeMonitorFetch. Otherwise, and with a null
// window (the default), each fetch is made on the thread of the page that opened it.
void HandMonitorFetchesTo(platform::WindowHandle window, unsigned message);
void ServeMonitorFetch();

}  // namespace tarvel::plugin
