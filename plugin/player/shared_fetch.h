#pragma once
// What the monitor page asks the player, fetched once for many pages. A page that asks while a fetch
// is under way waits for the next fetch, one that begins after it asked, so every page still shows
// the player's state as it was after its request arrived; the player's thread answers one set of
// requests for all the pages that waited meanwhile.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

namespace tarvel::plugin {

// The player's answers to the monitor's five requests, in the order they are asked.
struct TPlayerAnswers {
  std::int32_t ListPos = 0;        // index of the current entry
  std::string Title;               // that entry's title
  std::int32_t OutputTime = 0;     // position in milliseconds, negative when nothing plays
  std::int32_t TrackLength = 0;    // length in seconds, negative when unknown
  std::int32_t Kbps = 0;           // bit rate
};

// Shares the runs of `fetch` among the callers of Get, as above. A failure of a run (an exception)
// is what every caller that waited for that run gets; the next caller starts a new run. The first
// caller to wait for the next run begins it when the current one ends; the others get its outcome
// without taking the lock again, so many pages waking at once do not queue for it.
class SharedFetch {
 public:
  explicit SharedFetch(std::function<TPlayerAnswers()> fetch) : fetch_(std::move(fetch)) {}
  TPlayerAnswers Get();
  // Callers waiting for the next run to begin.
  std::size_t Waiting();

 private:
  struct Run {
    std::promise<TPlayerAnswers> outcome;
    std::shared_future<TPlayerAnswers> shared = outcome.get_future().share();
  };
  // Runs the fetch for this caller and those who joined `run` (none when null), then hands over.
  TPlayerAnswers Lead(const std::shared_ptr<Run>& run);

  std::function<TPlayerAnswers()> fetch_;
  std::mutex mutex_;
  std::condition_variable handed_over_;
  bool running_ = false;
  bool handing_over_ = false;  // the current run has ended and the next one's leader is to begin it
  std::shared_ptr<Run> next_;  // the run that begins once the current one ends; null when none waits
  std::size_t waiting_ = 0;
};

// The five requests to the player (blocking sends to its window), shared as above.
TPlayerAnswers AskPlayerForMonitor();

}  // namespace tarvel::plugin
