/*
 * Get parses URL and sends an HTTP/1.0 GET with idle, total and size bounds. It gathers a 2xx body
 * into a string and hands that string to RcvdStream only after success. Every failure is turned
 * into a ReasonPhrase and thrown as EHttpException together with StatusCode. Both are reset at the
 * start of each call.
 */
#include "updater/http_cli.h"

#include <chrono>
#include <cstdint>

#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/http_client.h"
#include "tarvel/platform/text.h"

namespace tarvel::updater {

namespace {

struct Address {
  std::string host;
  std::string authority;  // the host and the port as the address writes them
  std::uint16_t port = 80;
  std::string target = "/";
};

// "http://host[:port]/path", the scheme optional.
bool parse(const std::string& url, Address& address) {
  std::string rest = url;
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (!platform::ansi_same_text(rest.substr(0, scheme), "http")) return false;
    rest.erase(0, scheme + 3);
  }
  const std::size_t slash = rest.find_first_of("/?");
  address.authority = rest.substr(0, slash);
  if (slash != std::string::npos) address.target = rest.substr(slash);
  if (!address.target.empty() && address.target[0] == '?') address.target.insert(0, "/");
  address.host = address.authority;
  const std::size_t colon = address.authority.rfind(':');
  if (colon != std::string::npos) {
    address.host = address.authority.substr(0, colon);
    const std::string digits = address.authority.substr(colon + 1);
    unsigned long port = 0;
    for (char c : digits) {
      // The bound is checked after each digit, so the accumulator stops before it can overflow.
      if (c < '0' || c > '9' || (port = port * 10 + static_cast<unsigned long>(c - '0')) > 65535) return false;
    }
    if (digits.empty() || port == 0) return false;
    address.port = static_cast<std::uint16_t>(port);
  }
  return !address.host.empty();
}

}  // namespace

void THttpCli::Get() {
  StatusCode = 0;
  ReasonPhrase.clear();
  Address address;
  if (!parse(URL, address)) {
    ReasonPhrase = "Invalid URL: " + platform::cut_with_ellipsis(URL, platform::kQuotedValueLimit);
    throw EHttpException(ReasonPhrase, 0);
  }
  platform::HttpGetRequest request;
  request.host = address.host;
  request.port = address.port;
  request.target = address.target;
  request.version = platform::HttpVersion::http_1_0;
  // Host repeats the authority as the URL writes it, port included.
  request.header_lines = {"Accept: " + Accept, "User-Agent: " + Agent, "Host: " + address.authority};
  request.connect_timeout = std::chrono::seconds(timeout_seconds);
  request.idle_timeout = std::chrono::seconds(timeout_seconds);
  request.total_timeout = std::chrono::seconds(total_timeout_seconds);
  request.body_limit = max_document_size;
  request.on_idle = on_idle;

  // Held until the answer has come whole, so a request that fails hands on nothing.
  std::string document;
  platform::HttpBodySink sink;
  sink.on_document_begin = [&](const platform::HttpAnswer& head) {
    if (head.status / 100 == 2 && OnDocBegin) OnDocBegin();
  };
  // Returning false for a non-2xx status means that answer's body is never read.
  sink.wants_body = [](const platform::HttpAnswer& head) { return head.status / 100 == 2; };
  sink.on_data = [&](const char* data, std::size_t size) { document.append(data, size); };
  platform::HttpAnswer answer;
  const std::string authority = platform::cut_with_ellipsis(address.authority, platform::kQuotedValueLimit);
  const auto start = std::chrono::steady_clock::now();
  const std::error_code error = platform::http_get(request, sink, answer);
  StatusCode = answer.status;
  // A timeout is named by elapsed time: once a total bound is set and has passed, the whole fetch
  // is blamed, otherwise the server's silence.
  if (error == platform::HttpClientError::timed_out) {
    if (total_timeout_seconds > 0 && std::chrono::steady_clock::now() - start >= request.total_timeout)
      ReasonPhrase = "Timeout: the version file did not come whole within " + std::to_string(total_timeout_seconds) +
                     " seconds";
    else
      ReasonPhrase = "Timeout: no data from the server for " + std::to_string(timeout_seconds) + " seconds";
  } else if (error == platform::HttpClientError::too_large) {
    ReasonPhrase = "The version file is too large: more than " + std::to_string(max_document_size) + " bytes";
  } else if (error == platform::HttpClientError::host_not_found) {
    ReasonPhrase = "Host not found: " + platform::cut_with_ellipsis(address.host, platform::kQuotedValueLimit);
  } else if (error && error.category() == platform::http_client_category()) {
    ReasonPhrase = error.message();
  } else if (error && answer.connected) {
    ReasonPhrase = "Connection to " + authority + " lost: " + error.message();
  } else if (error) {
    ReasonPhrase = "Cannot connect to " + authority + ": " + error.message();
  } else {
    ReasonPhrase = answer.reason;
    if (answer.status / 100 == 2) {
      // An empty 2xx body reaches no receiver.
      if (RcvdStream && !document.empty()) RcvdStream(document.data(), document.size());
      return;
    }
    // A non-2xx answer with no reason, a 404 for example, becomes HTTP error 404.
    if (ReasonPhrase.empty()) ReasonPhrase = "HTTP error " + std::to_string(answer.status);
  }
  throw EHttpException(ReasonPhrase, StatusCode);
}

}  // namespace tarvel::updater
