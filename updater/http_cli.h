#pragma once
// THttpCli: the notifier's HTTP client. One HTTP/1.0 GET of URL with the header lines Accept,
// User-Agent and Host, in this order; the document goes to a receiving function. A status of 400 or more,
// a host that does not resolve, a connection that cannot be made or a server that stops sending raises
// EHttpException, with ReasonPhrase saying why; the body of such an answer is not received.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace tarvel::updater {

class EHttpException : public std::runtime_error {
 public:
  EHttpException(const std::string& reason, int status) : std::runtime_error(reason), ErrorCode(status) {}
  int ErrorCode;  // the answer's status; 0 when no answer came
};

class THttpCli {
 public:
  std::string URL;
  std::string Agent = "Mozilla/3.0 (compatible)";
  std::string Accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
  std::function<void(const char* data, std::size_t size)> RcvdStream;
  std::function<void()> OnDocBegin;
  std::function<void()> on_idle;  // between rounds of waiting
  int timeout_seconds = 60;       // without a byte from the server, the request fails

  int StatusCode = 0;
  std::string ReasonPhrase;

  void Get();
};

}  // namespace tarvel::updater
