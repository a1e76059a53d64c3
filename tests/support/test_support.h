#pragma once
// Helpers that several test programs share: scratch folders and a plain HTTP client on loopback.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvel::test {

// A new empty folder under the system's temporary folder, as a Windows path ending in "\".
std::string make_scratch_folder(const std::string& tag);

// Sets an environment variable of this process; the empty value removes it.
void set_environment(const std::string& name, const std::string& value);

// The same folder in the operating system's form, for std::filesystem.
std::string native(const std::string& windows_path);

// The system's text (date_time_text.h) of each second's local time from one instant to another, both
// included: what a stamp taken between them may read.
std::vector<std::string> date_time_texts(std::time_t from, std::time_t to);

// The width and height in a PNG file's header; false when the file is missing or no PNG.
bool png_size(const std::string& path, unsigned& width, unsigned& height);

struct HttpReply {
  int status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string raw;  // everything the server sent

  std::string header(const std::string& name) const;  // first field of that name, any case
  std::string cookie(const std::string& name) const;  // value set by Set-Cookie, empty when none
};

struct HttpCall {
  std::string method = "GET";
  std::string target = "/";
  std::string cookie;        // sent as "Cookie: IDHTTPSESSIONID=<cookie>" when not empty
  std::string body;
  std::string content_type;  // sent with the body when not empty
  std::string local_address = "127.0.0.1";  // the client's own address, so tests can act as another host
  std::vector<std::pair<std::string, std::string>> headers;
  int timeout_ms = 10000;
};

// Sends one request to 127.0.0.1:port and reads until the server closes. status 0: no answer.
HttpReply http_call(unsigned short port, const HttpCall& call);
HttpReply http_get(unsigned short port, const std::string& target, const std::string& cookie = "");

// A GET whose body is counted as it comes, and kept only when asked, so a body of gigabytes costs
// nothing here. after_head runs once the head has come, while the server may still be sending. The
// cookie, when given, is sent as HttpCall's is. With leave_after, the client closes its connection as
// soon as it has read that many bytes of the body, as a browser whose download is cancelled does.
struct StreamedReply {
  std::string head;  // up to and with the blank line
  std::uint64_t body_bytes = 0;
  std::string body_start;  // the first 64 bytes of the body
  std::string body;        // with keep_body
  bool closed = false;     // the server closed the connection within five minutes
};
StreamedReply streamed_get(unsigned short port, const std::string& target, const std::function<void()>& after_head = {},
                           bool keep_body = false, const std::string& cookie = "", std::uint64_t leave_after = 0);

// Sends raw bytes and returns what came back until the server closed.
std::string raw_exchange(unsigned short port, const std::string& bytes, int timeout_ms = 10000);

}  // namespace tarvel::test
