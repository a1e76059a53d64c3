#include "plugin/server/daisy_chain.h"

#include <cstdint>

#include "plugin/server/form_main.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {
namespace {

std::string ChainedServer(const TSettingsValues& settings) {
  return "http://" + settings.DaisyHost + ":" + std::to_string(settings.DaisyPort);
}

// The host, the port and the target of an address made by ChainedServer.
bool SplitAddress(const std::string& address, std::string& host, std::uint16_t& port, std::string& target) {
  static const std::string kScheme = "http://";
  if (address.compare(0, kScheme.size(), kScheme) != 0) return false;
  const std::size_t colon = address.find(':', kScheme.size());
  if (colon == std::string::npos) return false;
  const std::size_t slash = address.find('/', colon);
  std::int32_t number = 0;
  if (!platform::parse_int32(address.substr(colon + 1, slash == std::string::npos ? slash : slash - colon - 1), number) ||
      number < 1 || number > 65535)
    return false;
  host = address.substr(kScheme.size(), colon - kScheme.size());
  port = static_cast<std::uint16_t>(number);
  target = slash == std::string::npos ? "/" : address.substr(slash);
  return !host.empty();
}

}  // namespace

std::string DaisyLoginURL(const TSettingsValues& settings) {
  return ChainedServer(settings) + "/login?uname=" + settings.Username + "&pword=" + settings.Password;
}

std::string DaisyReplayURL(const TSettingsValues& settings, const platform::HttpRequest& request) {
  return ChainedServer(settings) + request.document + "?" + request.unparsed_params;
}

bool TDaisyChain::HandOver(platform::WindowHandle window, THandOver hand_over) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopped_) return false;
    queue_.push_back(std::move(hand_over));
  }
  // The post fails only when the window has gone, and with it every later fetch.
  return !platform::post_message(window, WM_DAISYGET, 0, 0);
}

void TDaisyChain::Forward(platform::WindowHandle window, const TSettingsValues& settings,
                          const platform::HttpRequest& request) {
  if (!settings.EnableDaisy) return;
  if (!settings.Username.empty()) {
    auto fetched = std::make_shared<bool>(false);
    if (HandOver(window, {DaisyLoginURL(settings), fetched})) {
      std::unique_lock<std::mutex> hold(lock_);
      fetched_.wait_for(hold, kDaisyLoginWait, [&] { return *fetched || stopped_; });
    }
  }
  HandOver(window, {DaisyReplayURL(settings, request), nullptr});
}

void TDaisyChain::WMDaisyGet() {
  THandOver next;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (queue_.empty()) return;
    next = std::move(queue_.front());
    queue_.pop_front();
  }
  if (!next.Address.empty()) FetchAddress(next.Address);
  if (next.Fetched) {
    std::lock_guard<std::mutex> hold(lock_);
    *next.Fetched = true;
  }
  fetched_.notify_all();
}

void TDaisyChain::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    queue_.clear();
  }
  fetched_.notify_all();
}

bool TDaisyChain::FetchAddress(const std::string& address) {
  platform::HttpGetRequest request;
  if (!SplitAddress(address, request.host, request.port, request.target)) return false;
  request.header_lines = {
      "Host: " + request.host + (request.port == 80 ? std::string() : ":" + std::to_string(request.port)),
      "Accept: text/html, */*",
      "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
      "Content-Type: text/html",
  };
  request.cookies = &cookies_;
  request.connect_timeout = kDaisyConnectTimeout;
  request.idle_timeout = kDaisyFetchTimeout;
  request.total_timeout = kDaisyFetchTimeout;
  platform::HttpAnswer answer;
  // The answer is read to its end and dropped.
  const platform::HttpBodySink drop;
  return !platform::http_get(request, drop, answer) && answer.status >= 200 && answer.status < 300;
}

}  // namespace tarvel::plugin
