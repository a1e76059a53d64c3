#include "tarvel/platform/http_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <optional>
#include <string_view>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "network_wait.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using detail::Clock;

namespace {

// Room for as many cookies as the jar keeps for a host, of the size it takes, in one answer.
constexpr std::size_t kHeadLimit = 256 * 1024;
constexpr std::size_t kChunk = 16 * 1024;
// A chunk's size line with its extensions, and the trailer section after the last chunk: Beast keeps
// each whole until its end has come and bounds neither, so an endless one would fill the memory.
constexpr std::size_t kChunkLineLimit = 4 * 1024;
constexpr std::size_t kTrailerLimit = 8 * 1024;

class HttpClientCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "http client"; }
  std::string message(int value) const override {
    switch (static_cast<HttpClientError>(value)) {
      case HttpClientError::host_not_found: return "Host not found";
      case HttpClientError::timed_out: return "Timeout";
      case HttpClientError::bad_answer: return "Bad answer from the server";
      case HttpClientError::too_large: return "The answer is too large";
    }
    return "HTTP client error";
  }
};

// Bytes that cannot stand in a request line as they are.
std::string encoded_target(const std::string& target) {
  std::string out;
  for (unsigned char c : target) {
    if (c <= 0x20 || c >= 0x7F) {
      out += '%';
      out += hex_digit(c >> 4);
      out += hex_digit(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? "/" : out;
}

std::string request_text(const HttpGetRequest& request) {
  std::string text = "GET " + encoded_target(request.target) +
                     (request.version == HttpVersion::http_1_0 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  for (const std::string& line : request.header_lines) text += line + "\r\n";
  if (request.cookies) {
    const std::string cookies = request.cookies->cookie_header(request.host, request.cookie_bytes);
    if (!cookies.empty()) text += "Cookie: " + cookies + "\r\n";
  }
  return text + "\r\n";
}

// What the parser holds back once the head has come waits for a line end: a chunk's size line, or,
// once the last chunk's line is whole, the trailer section. True when either has outgrown its bound.
bool held_back_too_long(std::string_view held) {
  if (held.substr(0, 2) == "\r\n") held.remove_prefix(2);  // the end of the chunk's data before it
  const std::size_t line_end = held.find("\r\n");
  if (line_end == std::string_view::npos) return held.size() > kChunkLineLimit;
  return line_end > kChunkLineLimit || held.size() - line_end - 2 > kTrailerLimit;
}

// One exchange: its own context, so every wait can be bounded and abandoned on its own.
class Exchange {
 public:
  Exchange(const HttpGetRequest& request, const HttpBodySink& sink, HttpAnswer& answer)
      : request_(request), sink_(sink), answer_(answer), wait_(io_, request.on_idle, request.abandon) {
    if (request.total_timeout.count() > 0) end_ = Clock::now() + request.total_timeout;
  }

  std::error_code run() {
    if (std::error_code failed = connect()) return failed;
    if (std::error_code failed = send()) return failed;
    return receive();
  }

 private:
  Clock::time_point deadline(std::chrono::milliseconds bound) const {
    return std::min(end_, Clock::now() + bound);
  }

  // Runs one asynchronous step until it completes or the deadline passes (nothing: timed out).
  using Start = std::function<void(bool& done, boost::system::error_code& error)>;
  std::optional<boost::system::error_code> step(Clock::time_point until, const Start& start) {
    bool done = false;
    boost::system::error_code error;
    start(done, error);
    if (!wait_.until([&] { return done; }, until, [this] {
          boost::system::error_code ignored;
          socket_.close(ignored);
          resolver_.cancel();
        }))
      return std::nullopt;
    return error;
  }

  std::error_code connect() {
    tcp::resolver::results_type endpoints;
    const Clock::time_point until = deadline(request_.connect_timeout);
    auto resolved = step(until, [&](bool& done, boost::system::error_code& error) {
      resolver_.async_resolve(request_.host, std::to_string(request_.port),
                              [&](const boost::system::error_code& e, tcp::resolver::results_type results) {
                                error = e;
                                endpoints = std::move(results);
                                done = true;
                              });
    });
    if (!resolved) return HttpClientError::timed_out;
    if (*resolved || endpoints.empty()) return HttpClientError::host_not_found;
    auto connected = step(until, [&](bool& done, boost::system::error_code& error) {
      asio::async_connect(socket_, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) {
        error = e;
        done = true;
      });
    });
    if (!connected) return HttpClientError::timed_out;
    answer_.connected = !*connected;
    return detail::to_std(*connected);
  }

  std::error_code send() {
    const std::string text = request_text(request_);
    auto sent = step(deadline(request_.idle_timeout), [&](bool& done, boost::system::error_code& error) {
      asio::async_write(socket_, asio::buffer(text), [&](const boost::system::error_code& e, std::size_t) {
        error = e;
        done = true;
      });
    });
    if (!sent) return HttpClientError::timed_out;
    return detail::to_std(*sent);
  }

  using Parser = http::response_parser<http::buffer_body>;

  // Reads what comes and feeds it to the parser, which hands the body on in pieces.
  std::error_code receive() {
    beast::flat_buffer buffer;
    Parser parser;
    parser.header_limit(kHeadLimit);
    // Beast sets no limit: the body is counted here, piece by piece. (An empty limit reads as none allowed.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    std::array<char, kChunk> chunk;
    bool begun = false;
    std::uint64_t handed = 0;
    for (;;) {
      for (;;) {
        if (parser.is_header_done()) {
          if (!begun) {
            begun = true;
            if (!begin(parser.get())) return {};
            const auto length = parser.content_length();
            if (request_.body_limit && length && *length > request_.body_limit) return HttpClientError::too_large;
          }
          parser.get().body().data = chunk.data();
          parser.get().body().size = chunk.size();
        }
        if (parser.is_done() || buffer.size() == 0) break;
        boost::system::error_code error;
        const std::size_t used = parser.put(buffer.data(), error);
        buffer.consume(used);
        if (begun) {
          const std::size_t delivered = chunk.size() - parser.get().body().size;
          if (request_.body_limit && delivered > request_.body_limit - handed) return HttpClientError::too_large;
          handed += delivered;
          if (delivered && sink_.on_data) sink_.on_data(chunk.data(), delivered);
        }
        if (error == http::error::need_buffer) continue;
        if (error == http::error::need_more) break;
        if (error) return HttpClientError::bad_answer;
      }
      if (parser.is_done()) return {};
      if (begun && held_back_too_long({static_cast<const char*>(buffer.data().data()), buffer.size()}))
        return HttpClientError::bad_answer;
      std::size_t received = 0;
      auto read = step(deadline(request_.idle_timeout), [&](bool& done, boost::system::error_code& error) {
        socket_.async_read_some(buffer.prepare(kChunk), [&](const boost::system::error_code& e, std::size_t count) {
          error = e;
          received = count;
          done = true;
        });
      });
      if (!read) return HttpClientError::timed_out;
      buffer.commit(received);
      if (*read == asio::error::eof) {
        // A server that closes before its first byte gave no answer; the parser takes an end only
        // after something (it asserts so).
        if (!parser.got_some()) return HttpClientError::bad_answer;
        boost::system::error_code error;
        parser.put_eof(error);
        if (error || !parser.is_done()) return HttpClientError::bad_answer;
        if (!begun) begin(parser.get());
        return {};
      }
      if (*read) return detail::to_std(*read);
    }
  }

  // The head to the answer and the sink; false when the sink wants no body.
  bool begin(const Parser::value_type& head) {
    answer_.status = static_cast<int>(head.result_int());
    answer_.reason = std::string(head.reason());
    answer_.headers.clear();
    for (const auto& field : head) {
      answer_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      if (request_.cookies && ansi_same_text(std::string(field.name_string()), "Set-Cookie"))
        request_.cookies->store(request_.host, std::string(field.value()));
    }
    if (sink_.on_document_begin) sink_.on_document_begin(answer_);
    return !sink_.wants_body || sink_.wants_body(answer_);
  }

  const HttpGetRequest& request_;
  const HttpBodySink& sink_;
  HttpAnswer& answer_;
  asio::io_context io_;
  tcp::resolver resolver_{io_};
  tcp::socket socket_{io_};
  detail::NetworkWait wait_;
  Clock::time_point end_ = Clock::time_point::max();
};

}  // namespace

HttpCookieJar::HttpCookieJar(std::string session_cookie) : session_cookie_(std::move(session_cookie)) {}

void HttpCookieJar::store(const std::string& host, const std::string& set_cookie) {
  const std::string pair = set_cookie.substr(0, set_cookie.find(';'));
  const std::size_t equals = pair.find('=');
  if (equals == std::string::npos) return;
  const std::string name = trim(pair.substr(0, equals));
  if (name.empty()) return;
  const std::string value = trim(pair.substr(equals + 1));
  if (name.size() + value.size() > kCookieBytes) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto& list = cookies_[ansi_upper_case(host)];
  auto found = std::find_if(list.begin(), list.end(), [&](const auto& cookie) { return cookie.first == name; });
  if (found != list.end()) {
    found->second = value;
    return;
  }
  if (list.size() >= kCookiesPerHost) {
    const bool session_first = !list.empty() && list.front().first == session_cookie_;
    list.erase(list.begin() + (session_first && list.size() > 1 ? 1 : 0));
  }
  list.emplace_back(name, value);
}

std::string HttpCookieJar::cookie_header(const std::string& host, std::size_t most_bytes) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = cookies_.find(ansi_upper_case(host));
  std::string text;
  if (found == cookies_.end()) return text;
  auto add = [&](const std::pair<std::string, std::string>& cookie) {
    const std::size_t separator = text.empty() ? 0 : 2;
    if (most_bytes && text.size() + separator + cookie.first.size() + 1 + cookie.second.size() > most_bytes) return;
    text += (separator ? "; " : "") + cookie.first + "=" + cookie.second;
  };
  for (const auto& cookie : found->second)
    if (cookie.first == session_cookie_) add(cookie);
  for (const auto& cookie : found->second)
    if (cookie.first != session_cookie_) add(cookie);
  return text;
}

const std::error_category& http_client_category() {
  static const HttpClientCategory category;
  return category;
}

std::error_code make_error_code(HttpClientError error) { return {static_cast<int>(error), http_client_category()}; }

std::error_code http_get(const HttpGetRequest& request, const HttpBodySink& sink, HttpAnswer& answer) {
  answer = HttpAnswer{};
  Exchange exchange(request, sink, answer);
  return exchange.run();
}

}  // namespace tarvel::platform
