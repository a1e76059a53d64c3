/*
 * Daisy-chain forwarding of requests to another server. Forward runs on a connection thread: it
 * builds the log-in and replay addresses, adds this chain's token to the request's Via list, and
 * passes them to HandOver, which queues them under lock_. Run, on the chain's own thread, takes
 * each entry in order and fetches it with Get. It wakes connection threads waiting for their
 * log-in through LoginDone and fetched_, and backs off from a server whose fetch failed. Stop ends
 * the thread and releases every waiter, and CameBack looks for the token among the servers named
 * in Via.
 */
#include "plugin/server/daisy_chain.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/random_bytes.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/thread_top.h"

namespace tarvel::plugin {
namespace {

std::string ChainedServer(const TSettingsValues& settings) {
  return "http://" + settings.DaisyHost + ":" + std::to_string(settings.DaisyPort);
}

// The host, the port and the target of an address made by ChainedServer.
bool SplitAddress(const std::string& address, std::string& host, std::uint16_t& port, std::string& target) {
  static const std::string kScheme = "http://";
  if (address.compare(0, kScheme.size(), kScheme) != 0) return false;
  // The search starts after the scheme, so the scheme's own colon is never taken for the port's.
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

std::string NewToken() {
  unsigned char bytes[8] = {};
  if (platform::random_bytes(bytes, sizeof bytes)) {
    // The clock still tells two servers' chains apart, which is all the token is for.
    platform::log_diagnostic("daisy chain: no random bytes for its token, the clock stands in");
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(now >> (8 * i));
  }
  std::string token = "tarvel-";
  // Each byte becomes two hex digits, high nibble first, so a token is "tarvel-" followed by 16
  // digits.
  for (const unsigned char byte : bytes) {
    token += platform::hex_digit(byte >> 4);
    token += platform::hex_digit(byte);
  }
  return token;
}

// The request's Via fields as one list, in the order they came.
std::string ViaOf(const platform::HttpRequest& request) {
  std::string via;
  // Repeated Via fields are joined in the order they came, and blank ones are skipped.
  for (const auto& field : request.headers) {
    const std::string value = platform::trim(field.second);
    if (platform::same_text_ignoring_case(field.first, "Via") && !value.empty())
      via += (via.empty() ? "" : ", ") + value;
  }
  return via;
}

// The servers that a Via list names, one for each of its members ("1.1 name (comment)"): the name, the
// member's second word; comments, which may hold commas, are left out.
std::vector<std::string> ViaServers(const std::string& via) {
  std::vector<std::string> servers;
  std::string member;
  // A member is split on blanks and tabs. A member of one word still pushes an empty name, so the
  // result keeps one entry per hop.
  auto end_member = [&] {
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = member.find_first_not_of(" \t", at)) != std::string::npos) {
      const std::size_t end = member.find_first_of(" \t", at);
      words.push_back(member.substr(at, end - at));
      at = end;
    }
    if (!words.empty()) servers.push_back(words.size() > 1 ? words[1] : std::string());
    member.clear();
  };
  // depth tracks nested parentheses: characters inside a comment are dropped, and an unmatched ')'
  // is ignored. So "1.1 a (x, y), 1.1 b" yields a and b.
  int depth = 0;
  for (const char c : via) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      if (c == ',')
        end_member();
      else
        member += c;
    }
  }
  // This closes the member after the last comma. An empty Via gives no words and so no servers.
  end_member();
  return servers;
}

}  // namespace

std::string DaisyLoginURL(const TSettingsValues& settings) {
  return ChainedServer(settings) + "/login?uname=" + settings.Username + "&pword=" + settings.Password;
}

std::string DaisyReplayURL(const TSettingsValues& settings, const platform::HttpRequest& request) {
  return ChainedServer(settings) + platform::percent_encode_path(request.document) + "?" + request.unparsed_params;
}

TDaisyChain::TDaisyChain() : token_(NewToken()) {}

TDaisyChain::~TDaisyChain() { Stop(); }

void TDaisyChain::Release(THandOver& hand_over) {
  if (hand_over.LoginDone) *hand_over.LoginDone = true;
}

bool TDaisyChain::HandOver(THandOver hand_over) {
  // This is the same sum that Run subtracts when it takes or drops an entry, which keeps
  // queued_bytes_ in step with the queue.
  const std::size_t bytes = hand_over.Login.size() + hand_over.Replay.size() + hand_over.Via.size();
  std::lock_guard<std::mutex> hold(lock_);
  if (stopped_) return false;
  // The back-off applies only to the server that failed, so a changed setting pointing at another
  // server is queued at once.
  const bool backing_off =
      hand_over.Server == backing_off_from_ && std::chrono::steady_clock::now() < back_off_until_;
  if (backing_off || queue_.size() >= kDaisyQueueLimit || queued_bytes_ + bytes > kDaisyQueueBytes) return false;
  // The thread is started here under lock_, on the first accepted hand-over, so at most one is
  // ever started.
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { platform::run_at_thread_top("the daisy chain", [this] { Run(); }); });
    } catch (const std::system_error&) {
      return false;  // no thread to be had now; a later request tries again
    }
  }
  queue_.push_back(std::move(hand_over));
  queued_bytes_ += bytes;
  work_.notify_one();
  return true;
}

bool TDaisyChain::CameBack(const platform::HttpRequest& request) const {
  const std::vector<std::string> servers = ViaServers(ViaOf(request));
  return std::find(servers.begin(), servers.end(), token_) != servers.end();
}

void TDaisyChain::Forward(const TSettingsValues& settings, const platform::HttpRequest& request) {
  // A target that is no path ("@x", "*", an authority) names nothing on the chained server, and its
  // address would fail as if that server had.
  if (!settings.EnableDaisy || request.document.empty() || request.document[0] != '/') return;
  const std::string via = ViaOf(request);
  // Each member of Via counts as one hop passed: a request with 8 hops is still forwarded, one
  // with 9 is not.
  const std::size_t passed = ViaServers(via).size();
  if (passed > kDaisyMostHops) return;
  THandOver hand_over{ChainedServer(settings), settings.Username.empty() ? std::string() : DaisyLoginURL(settings),
                      DaisyReplayURL(settings, request), (via.empty() ? via : via + ", ") + "1.1 " + token_,
                      nullptr};
  // Only a request that came directly, with a user name set, waits for its log-in.
  const std::shared_ptr<bool> login_done =
      hand_over.Login.empty() || passed > 0 ? nullptr : std::make_shared<bool>(false);
  hand_over.LoginDone = login_done;
  // A dropped hand-over is never released, so its request does not wait for it.
  if (!HandOver(std::move(hand_over)) || !login_done) return;
  std::unique_lock<std::mutex> hold(lock_);
  // The wait releases lock_ and ends on the log-in's release, on Stop, or after kDaisyLoginWait.
  fetched_.wait_for(hold, kDaisyLoginWait, [&] { return *login_done || stopped_; });
}

void TDaisyChain::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [this] { return stopped_ || !queue_.empty(); });
    if (stopped_) return;
    THandOver next = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= next.Login.size() + next.Replay.size() + next.Via.size();
    // The lock is let go for the network fetches, so HandOver and Stop are not held up by them.
    hold.unlock();

    int status = 0;
    // A replay whose log-in could not reach the server would not reach it either.
    bool failed = !next.Login.empty() && Get(next.Login, next.Via, status);
    hold.lock();
    // Waiters are released after the log-in, whatever its outcome, and before the replay is
    // fetched.
    Release(next);
    fetched_.notify_all();
    hold.unlock();
    // The replay is fetched only when there was no log-in or the log-in got an answer.
    if (!failed) failed = static_cast<bool>(Get(next.Replay, next.Via, status));
    hold.lock();

    // A fetch cut short by Stop does not start a back-off.
    if (failed && !stopped_) {
      // The requests waiting for that server would each cost the same wait for nothing.
      backing_off_from_ = next.Server;
      back_off_until_ = std::chrono::steady_clock::now() + kDaisyBackOff;
      for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->Server != next.Server) {
          ++it;
          continue;
        }
        // Each dropped entry is released and its bytes are subtracted, as in the pop above.
        Release(*it);
        queued_bytes_ -= it->Login.size() + it->Replay.size() + it->Via.size();
        it = queue_.erase(it);
      }
      fetched_.notify_all();
    }
  }
}

void TDaisyChain::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    // abandon_ is atomic because the client reads it during a fetch, without the lock.
    abandon_ = true;
    for (THandOver& waiting : queue_) Release(waiting);
    queue_.clear();
    queued_bytes_ = 0;
  }
  work_.notify_all();
  fetched_.notify_all();
  // The join is skipped when Stop runs on the chain's own thread, which cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::error_code TDaisyChain::Get(const std::string& address, const std::string& via, int& status) {
  platform::HttpGetRequest request;
  if (!SplitAddress(address, request.host, request.port, request.target))
    return platform::HttpClientError::host_not_found;
  // The port is left out of Host when it is the default, 80.
  request.header_lines = {
      "Host: " + request.host + (request.port == 80 ? std::string() : ":" + std::to_string(request.port)),
      "Accept: text/html, */*",
      "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
      "Content-Type: text/html",
      "Via: " + via,
  };
  // cookies_ is used only by the chain's thread, one fetch at a time, so no lock guards it.
  request.cookies = &cookies_;
  request.cookie_bytes = kDaisyCookieBytes;
  request.connect_timeout = kDaisyConnectTimeout;
  request.idle_timeout = kDaisyFetchTimeout;
  request.total_timeout = kDaisyFetchTimeout;
  request.abandon = &abandon_;
  // What is dropped is not waited for: a body past the bound (an archive, a manual) ends the fetch.
  request.body_limit = kDaisyBodyBytes;
  platform::HttpAnswer answer;
  const platform::HttpBodySink drop;
  const std::error_code failed = platform::http_get(request, drop, answer);
  status = answer.status;
  // too_large means the body reached body_limit after an answer arrived, so it counts as success
  // rather than as a cause for back-off.
  return failed == platform::HttpClientError::too_large ? std::error_code() : failed;
}

}  // namespace tarvel::plugin
