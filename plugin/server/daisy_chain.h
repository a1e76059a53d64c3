#pragma once
// Daisy-chain forwarding: with the chain on, every request that reaches the plug-in is replayed on
// the chained server (another Tarvel), after its configured log-in when a user name is set. The
// connection thread builds the addresses and hands them, in order, to the user-interface thread
// (WM_DAISYGET), which alone fetches them, one at a time, through the one client with its cookies,
// so every fetch shares one session on the chained server. Replies are dropped and failures ignored.
//
// Bounds: connecting takes at most 3 seconds and a whole fetch at most 5; a fetch that runs out counts
// as failed. The connection thread waits for its log-in's fetch at most 6 seconds, holding no lock of
// the plug-in meanwhile; the log-in stays ahead of the replay in the hand-over order either way.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "plugin/settings/settings_values.h"
#include "tarvel/platform/http_client.h"
#include "tarvel/platform/http_server.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {

constexpr std::chrono::milliseconds kDaisyConnectTimeout{3000};
constexpr std::chrono::milliseconds kDaisyFetchTimeout{5000};
constexpr std::chrono::milliseconds kDaisyLoginWait{6000};

// "http://" host ":" port "/login?uname=" name "&pword=" password, the values as they stand.
std::string DaisyLoginURL(const TSettingsValues& settings);
// "http://" host ":" port, the request's decoded path, "?" and its parameter text as received.
std::string DaisyReplayURL(const TSettingsValues& settings, const platform::HttpRequest& request);

class TDaisyChain {
 public:
  // The forwarding step of a request, on its connection thread: nothing unless the chain is on.
  void Forward(platform::WindowHandle window, const TSettingsValues& settings, const platform::HttpRequest& request);
  // WM_DAISYGET, on the user-interface thread: fetches the address handed over first.
  void WMDaisyGet();
  // No more waiting for log-ins (the plug-in is going): every wait ends at once.
  void Stop();

  // One GET of the address with the client's settings and cookies; false when it failed. Addresses
  // are "http://host:port" followed by the target; the client sends blanks, control characters and
  // bytes above 127 of the target percent-encoded, so no path can end the request line early.
  bool FetchAddress(const std::string& address);

 private:
  struct THandOver {
    std::string Address;
    std::shared_ptr<bool> Fetched;  // set once a log-in's fetch has ended; none for a replay
  };

  // Queued and posted; false when the chain has stopped or the window is gone.
  bool HandOver(platform::WindowHandle window, THandOver hand_over);

  std::mutex lock_;
  std::condition_variable fetched_;
  std::deque<THandOver> queue_;  // in hand-over order
  bool stopped_ = false;
  platform::HttpCookieJar cookies_;  // the chained server's session
};

}  // namespace tarvel::plugin
