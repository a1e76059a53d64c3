#pragma once
// THttpCli: the notifier's HTTP client. One HTTP/1.0 GET of URL with the header lines Accept,
// User-Agent and Host, in this order. Only a 2xx answer carries the document, which goes to the
// receiving function once it has come whole. Any other status, a host that does not resolve, a
// connection that cannot be made, a server that stops sending, a fetch that outlasts its bound and a
// document larger than its bound raise EHttpException, with ReasonPhrase saying why (a connection
// that breaks once made says it was lost; an address or host it names is cut to 64 characters); then
// nothing is received, and the body of an answer that is not 2xx is not even read.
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
  int total_timeout_seconds = 0;  // the whole request at most this long; 0: no bound
  std::size_t max_document_size = 0;  // a larger document fails the request; 0: no bound

  int StatusCode = 0;
  std::string ReasonPhrase;

  void Get();
};

}  // namespace tarvel::updater
