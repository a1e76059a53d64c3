#pragma once
// Daisy-chain forwarding: with the chain on, every request that the dispatcher lets its requester run
// is replayed on the chained server (another Tarvel), after its configured log-in when a user name is
// set; a request whose target is no path is not. The connection thread builds the addresses and hands
// them over, in order, to a thread of the chain's own, which alone fetches them, one at a time, through
// the one client with its cookies, so every fetch shares one session on the chained server and none of
// them ever holds the player's window thread. Replies are dropped and failures ignored.
//
// Loops: each chain has a token of its own, made at random when it is made. A replay and its log-in
// carry the request's Via field with "1.1 <token>" added, so they name every server they have passed.
// A request whose Via names this chain's token has come round: it ran here when it first came, and
// the dispatcher answers it 508 without running or forwarding it (CameBack). A request that has passed
// more than kDaisyMostHops servers runs here but goes no further. A request that came through another
// server does not wait for its log-in: that server may be waiting for this one's answer, and this
// one's log-in may be on its way to it.
//
// Bounds: connecting takes at most 3 seconds and a whole fetch at most 5; a fetch that runs out counts
// as failed. Of an answer only the head and at most kDaisyBodyBytes of its body are read, and that is
// an answer. The Cookie field holds at most kDaisyCookieBytes, half the request head that a Tarvel
// takes (http_server.h), the chained session's cookie first. The connection thread waits for its
// log-in's fetch at most 6 seconds, holding no lock of the plug-in meanwhile. A request's log-in and
// its replay are handed over as one, so the replay always follows its own log-in. At most 64 requests wait for their fetches (1 MiB of addresses); a
// request past that is dropped whole. After a fetch that failed (no connection, no
// answer in time, a broken answer; an error status is an answer) nothing is handed over to that
// server for 10 seconds, and the requests already waiting for it are dropped. A stop
// abandons the fetch under way and every waiting one.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "plugin/settings/settings_values.h"
#include "tarvel/platform/http_client.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::plugin {

constexpr std::chrono::milliseconds kDaisyConnectTimeout{3000};
constexpr std::chrono::milliseconds kDaisyFetchTimeout{5000};
constexpr std::chrono::milliseconds kDaisyLoginWait{6000};
constexpr std::chrono::milliseconds kDaisyBackOff{10000};
constexpr std::size_t kDaisyQueueLimit = 64;
constexpr std::size_t kDaisyQueueBytes = 1 << 20;
constexpr std::size_t kDaisyMostHops = 8;
constexpr std::uint64_t kDaisyBodyBytes = 16 * 1024;
constexpr std::size_t kDaisyCookieBytes = 8 * 1024;

// "http://" host ":" port "/login?uname=" name "&pword=" password, the values as they stand.
std::string DaisyLoginURL(const TSettingsValues& settings);
// "http://" host ":" port, the request's decoded path encoded again (percent_encode_path), "?" and its
// parameter text as received: the chained server decodes the path and the query that this one did.
std::string DaisyReplayURL(const TSettingsValues& settings, const platform::HttpRequest& request);

class TDaisyChain {
 public:
  TDaisyChain();
  ~TDaisyChain();  // stops

  // Whether the request has passed this server before: its Via names this chain's token.
  bool CameBack(const platform::HttpRequest& request) const;
  // The forwarding step of a request, on its connection thread: nothing unless the chain is on, the
  // request's target is a path and it has passed no more than kDaisyMostHops servers.
  void Forward(const TSettingsValues& settings, const platform::HttpRequest& request);
  // No more fetches (the plug-in is going): the fetch under way is abandoned, the waiting ones are
  // dropped, and every connection thread waiting for a log-in goes on at once.
  void Stop();

 private:
  struct THandOver {
    std::string Server;  // "http://host:port"
    std::string Login;   // empty without a log-in
    std::string Replay;
    std::string Via;     // the Via field's value on both
    std::shared_ptr<bool> LoginDone;  // set once the log-in's fetch has ended or was dropped
  };

  // Queued unless the chain has stopped, backs off from the server or is full; false when dropped.
  bool HandOver(THandOver hand_over);
  // The chain's thread: fetches what is handed over, in order, until the stop.
  void Run();
  // One GET of the address ("http://host:port" and the target) with the client's settings and cookies;
  // the code of a failure to get an answer at all (the back-off's cause), the status else. The client
  // sends blanks, control characters and bytes above 127 of the target percent-encoded, so no path can
  // end the request line early.
  [[nodiscard]] std::error_code Get(const std::string& address, const std::string& via, int& status);
  // Under the lock: the hand-over's log-in counts as done and its waiter goes on.
  void Release(THandOver& hand_over);

  const std::string token_;  // this chain's name in the Via fields; set once, read by any thread
  mutable std::mutex lock_;
  std::condition_variable work_;     // the chain's thread: something was handed over, or the stop
  std::condition_variable fetched_;  // connection threads: a log-in's fetch has ended
  std::deque<THandOver> queue_;      // in hand-over order
  std::size_t queued_bytes_ = 0;
  bool stopped_ = false;
  std::string backing_off_from_;  // the server of the last failed fetch
  std::chrono::steady_clock::time_point back_off_until_;
  std::atomic<bool> abandon_{false};
  platform::HttpCookieJar cookies_{platform::kSessionCookie};  // the chained server's session
  std::thread thread_;               // started with the first hand-over
};

}  // namespace tarvel::plugin
