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
// is what every caller that waited for that run gets; the next caller starts a new run.
class SharedFetch {
 public:
  explicit SharedFetch(std::function<TPlayerAnswers()> fetch) : fetch_(std::move(fetch)) {}
  TPlayerAnswers Get();
  // Callers waiting for a run to end.
  std::size_t Waiting();

 private:
  std::function<TPlayerAnswers()> fetch_;
  std::mutex mutex_;
  std::condition_variable finished_;
  bool running_ = false;
  std::size_t waiting_ = 0;
  std::uint64_t begun_ = 0;  // runs begun
  std::uint64_t ended_ = 0;  // runs ended; the last one's outcome below
  TPlayerAnswers answers_;
  std::exception_ptr failure_;
};

// The five requests to the player (blocking sends to its window), shared as above.
TPlayerAnswers AskPlayerForMonitor();

}  // namespace tarvel::plugin
