#pragma once
// One HTTP GET as a client, on the calling thread. The request is written exactly as the caller lays
// it out: the request line, the caller's header lines in the caller's order, then the cookie jar's
// "Cookie:" line for the host when it holds any. Redirects are not followed: a 3xx answer is an answer
// like any other. Blanks, control characters and bytes above 127 in the target are sent percent-encoded,
// so a target can never end the request line early or add a header line.
//
// The client waits in short rounds and calls on_idle between them, so a program with one thread can
// keep handling its window messages while the answer comes, and another thread can abandon it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarvel::platform {

enum class HttpVersion { http_1_0, http_1_1 };

// Cookies that answers set, sent back on later requests to the same host (any port). Only the
// name and value count: attributes such as the path or an expiry are not looked at. Bounded as a
// browser bounds them, so no server can fill the memory or every later request: a cookie whose name
// and value hold more than kCookieBytes is not taken, and a host keeps its kCookiesPerHost newest,
// the one set first going first, except the session cookie when the jar was given its name: a
// server's session outlasts any number of other cookies it sets. Safe to share between threads.
class HttpCookieJar {
 public:
  static constexpr std::size_t kCookieBytes = 4096;
  static constexpr std::size_t kCookiesPerHost = 50;

  HttpCookieJar() = default;
  // The cookie of this name carries the server's session (kSessionCookie for a Tarvel).
  explicit HttpCookieJar(std::string session_cookie);

  // Takes the cookie of one Set-Cookie field value ("name=value; path=/"); a later one of the same
  // name replaces its value and keeps its place.
  void store(const std::string& host, const std::string& set_cookie);
  // "name=value; name2=value2" for the host, the session cookie first and then the others in the order
  // first set; empty when it has none. With most_bytes (0: no bound) the text holds no more: a cookie
  // that does not fit is left out and the next ones are tried.
  std::string cookie_header(const std::string& host, std::size_t most_bytes = 0) const;

 private:
  const std::string session_cookie_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> cookies_;  // by upper-case host
};

struct HttpGetRequest {
  std::string host;
  std::uint16_t port = 80;
  std::string target = "/";
  HttpVersion version = HttpVersion::http_1_1;
  std::vector<std::string> header_lines;  // "Name: value" each, without line end
  HttpCookieJar* cookies = nullptr;       // none: no cookies sent or kept
  std::size_t cookie_bytes = 0;           // the most bytes of the Cookie field's value; 0: no bound
  std::chrono::milliseconds connect_timeout{30000};  // resolving and connecting
  std::chrono::milliseconds idle_timeout{60000};     // no byte written or received for this long
  std::chrono::milliseconds total_timeout{0};        // the whole exchange; 0: no bound
  std::function<void()> on_idle;
  // When set, the exchange is abandoned within a short round once it turns true, and ends timed_out.
  const std::atomic<bool>* abandon = nullptr;
  // The most body bytes handed to the sink: a longer body (or a Content-Length above it) ends the
  // exchange with too_large before any byte beyond it is handed on. 0: no bound.
  std::uint64_t body_limit = 0;
};

struct HttpAnswer {
  bool connected = false;  // the connection was made: a system error after it lost the connection
  int status = 0;      // 0 until a status line came
  std::string reason;  // the status line's reason phrase
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
};

// Where the answer goes. on_document_begin runs once, when the head has come and before any body byte.
// wants_body is asked right after it: false ends the exchange there, as a success, without reading the
// body; unset, every body is read.
struct HttpBodySink {
  std::function<void(const HttpAnswer& head)> on_document_begin;
  std::function<void(const char* data, std::size_t size)> on_data;
  std::function<bool(const HttpAnswer& head)> wants_body;
};

// The client's own failures; the others are the system's (a refused connection, a reset).
enum class HttpClientError {
  host_not_found = 1,
  timed_out,
  bad_answer,  // not HTTP, cut short, or a chunk's size line or the trailer beyond a few KiB
  too_large,   // a body beyond the request's body_limit
};
const std::error_category& http_client_category();
[[nodiscard]] std::error_code make_error_code(HttpClientError error);

// Fills the answer as far as it came; any status, 4xx and 5xx included, is a success of the exchange.
[[nodiscard]] std::error_code http_get(const HttpGetRequest& request, const HttpBodySink& sink, HttpAnswer& answer);

}  // namespace tarvel::platform

namespace std {
template <> struct is_error_code_enum<tarvel::platform::HttpClientError> : true_type {};
}  // namespace std
