#include "test_support.h"

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <boost/asio.hpp>

#include "tarvel/platform/date_time_text.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::test {
namespace asio = boost::asio;
using asio::ip::tcp;

std::string make_scratch_folder(const std::string& tag) {
  // A random number and a process-wide counter in the name keep parallel test programs and
  // repeated calls apart. A leftover folder of the same name is removed first.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
      ("tarvel-" + tag + "-" + std::to_string(random()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Returned in the layer's Windows form with a trailing backslash; native() gives the host form.
  return platform::with_trailing_backslash(platform::windows_path(folder.string()));
}

void set_environment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  // Here an empty value unsets the variable rather than leaving it set and empty.
  if (value.empty())
    unsetenv(name.c_str());
  else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

std::string native(const std::string& windows_path) { return platform::native_path(windows_path); }

// One text per second of the closed range, both ends included, so a test can accept any time stamp
// written while it ran; 100 to 102 gives three texts. The result is empty when to is before from.
std::vector<std::string> date_time_texts(std::time_t from, std::time_t to) {
  std::vector<std::string> texts;
  for (std::time_t second = from; second <= to; ++second) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &second);
#else
    localtime_r(&second, &local);
#endif
    texts.push_back(platform::date_time_text(local));
  }
  return texts;
}

// Gives the first header of that name, compared without case, or an empty string when there is
// none.
std::string HttpReply::header(const std::string& name) const {
  for (const auto& field : headers)
    if (platform::same_text_ignoring_case(field.first, name)) return field.second;
  return {};
}

// Searches every Set-Cookie for a value beginning with name=, returning it up to the first ';'.
// For example, "sid=abc; Path=/" gives abc for sid. Only the first match counts, and the result is
// empty when there is none.
std::string HttpReply::cookie(const std::string& name) const {
  for (const auto& field : headers) {
    if (!platform::same_text_ignoring_case(field.first, "set-cookie")) continue;
    const std::string& value = field.second;
    if (value.compare(0, name.size() + 1, name + "=") != 0) continue;
    std::string rest = value.substr(name.size() + 1);
    return rest.substr(0, rest.find(';'));
  }
  return {};
}

std::string raw_exchange_from(unsigned short port, const std::string& bytes, const std::string& local_address,
                              int timeout_ms) {
  asio::io_context io;
  tcp::socket socket(io);
  std::string received;
  socket.open(tcp::v4());
  // Binding the local end lets a call connect from a chosen local address.
  socket.bind(tcp::endpoint(asio::ip::make_address(local_address), 0));
  bool connected = false;
  socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                       [&](const boost::system::error_code& error) {
                         if (error) return;
                         connected = true;
                         asio::async_write(socket, asio::buffer(bytes),
                                           [](const boost::system::error_code&, std::size_t) {});
                       });
  std::array<char, 65536> chunk;
  std::function<void(const boost::system::error_code&, std::size_t)> on_read;
  on_read = [&](const boost::system::error_code& error, std::size_t count) {
    // The last call, made with an error such as end-of-file, still appends what it got; the chain
    // ends at the first error.
    received.append(chunk.data(), count);
    if (!error) socket.async_read_some(asio::buffer(chunk), on_read);
  };
  // Half the timeout goes to connecting and writing, then the read gets the full timeout again.
  // 2000 ms thus allows 1000 ms and then 2000 ms.
  io.run_for(std::chrono::milliseconds(timeout_ms / 2));
  // Nothing is read when the connection was refused or not made within the first half.
  if (connected) {
    io.restart();
    socket.async_read_some(asio::buffer(chunk), on_read);
    io.run_for(std::chrono::milliseconds(timeout_ms));
  }
  return received;
}

std::string raw_exchange(unsigned short port, const std::string& bytes, int timeout_ms) {
  return raw_exchange_from(port, bytes, "127.0.0.1", timeout_ms);
}

HttpReply http_call(unsigned short port, const HttpCall& call) {
  // Connection: close makes the server end the connection, which is what ends the reading in
  // raw_exchange_from before the timeout.
  std::string request = call.method + " " + call.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  if (!call.cookie.empty()) request += "Cookie: IDHTTPSESSIONID=" + call.cookie + "\r\n";
  for (const auto& field : call.headers) request += field.first + ": " + field.second + "\r\n";
  // A POST always carries Content-Length, 0 for an empty body; other methods carry it only with a
  // body.
  if (!call.body.empty() || call.method == "POST") {
    if (!call.content_type.empty()) request += "Content-Type: " + call.content_type + "\r\n";
    request += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
  }
  request += "\r\n" + call.body;

  HttpReply reply;
  reply.raw = raw_exchange_from(port, request, call.local_address, call.timeout_ms);
  std::size_t head_end = reply.raw.find("\r\n\r\n");
  // A reply that does not start with HTTP/ or has no blank line comes back with only raw filled
  // in.
  if (reply.raw.compare(0, 5, "HTTP/") != 0 || head_end == std::string::npos) return reply;
  std::size_t line_end = reply.raw.find("\r\n");
  std::string status_line = reply.raw.substr(0, line_end);
  std::size_t blank = status_line.find(' ');
  // Reads the number after the first blank of the status line, so "HTTP/1.1 404 Not Found" gives
  // 404.
  reply.status = std::atoi(status_line.c_str() + blank + 1);
  std::size_t pos = line_end + 2;
  while (pos < head_end) {
    std::size_t end = reply.raw.find("\r\n", pos);
    std::string line = reply.raw.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      reply.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }
  // The body is everything after the head, exactly as it came, with no decoding of chunked
  // transfer.
  reply.body = reply.raw.substr(head_end + 4);
  return reply;
}

StreamedReply streamed_get(unsigned short port, const std::string& target, const std::function<void()>& after_head,
                           bool keep_body, const std::string& cookie, std::uint64_t leave_after) {
  asio::io_context io;
  tcp::socket socket(io);
  // Connecting and writing here block without a bound; only the reading is limited, to five
  // minutes.
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  const std::string cookie_line = cookie.empty() ? "" : "Cookie: IDHTTPSESSIONID=" + cookie + "\r\n";
  asio::write(socket, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + cookie_line +
                                   "Connection: close\r\n\r\n"));

  StreamedReply reply;
  // A copy that is emptied when run, so after_head runs at most once.
  std::function<void()> pending_hook = after_head;
  std::vector<char> chunk(1 << 20);
  bool head_done = false;
  std::function<void(const boost::system::error_code&, std::size_t)> on_read =
      [&](const boost::system::error_code& error, std::size_t count) {
        std::size_t body_from = 0;
        if (!head_done) {
          reply.head.append(chunk.data(), count);
          const std::size_t end = reply.head.find("\r\n\r\n");
          // Until the head's end is found, the whole chunk counts as head. If 20 head bytes came
          // before and a 100-byte chunk ends the blank line at 60, then body_from = 100 - (120 -
          // 60) = 40 and the head is cut to 60.
          body_from = count;
          if (end != std::string::npos) {
            head_done = true;
            body_from = count - (reply.head.size() - (end + 4));
            reply.head.resize(end + 4);
          }
        }
        const std::size_t body = count - body_from;
        // The first 64 body bytes are kept even when keep_body is false.
        if (reply.body_start.size() < 64)
          reply.body_start.append(chunk.data() + body_from, std::min<std::size_t>(body, 64 - reply.body_start.size()));
        if (keep_body) reply.body.append(chunk.data() + body_from, body);
        reply.body_bytes += body;
        if (error) {
          // closed is true only for end-of-file from the server; a reset, or the client's own
          // close below, leaves it false.
          reply.closed = error == asio::error::eof;
          return;
        }
        // With leave_after set, the client hangs up mid-body once that many body bytes came; 0
        // reads to the end.
        if (leave_after != 0 && reply.body_bytes >= leave_after) {
          boost::system::error_code ignored;
          socket.close(ignored);
          return;
        }
        // The hook runs only once the whole head came, and before the next read is started.
        if (head_done && pending_hook) {
          const std::function<void()> hook = std::move(pending_hook);
          pending_hook = nullptr;
          hook();
        }
        socket.async_read_some(asio::buffer(chunk), on_read);
      };
  socket.async_read_some(asio::buffer(chunk), on_read);
  // Ends when the chain stops reading, or after five minutes.
  io.run_for(std::chrono::minutes(5));
  return reply;
}

HttpReply http_get(unsigned short port, const std::string& target, const std::string& cookie) {
  HttpCall call;
  call.target = target;
  call.cookie = cookie;
  return http_call(port, call);
}

bool png_size(const std::string& path, unsigned& width, unsigned& height) {
  std::ifstream file(path, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The signature, then the IHDR chunk: its length and type, then the width and the height.
  if (png.size() <= 24 || png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0 || png.compare(12, 4, "IHDR") != 0)
    return false;
  auto be32 = [&png](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24 |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16 |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8 |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
  };
  // The 8-byte signature, then 4 bytes of length and 4 of type, put the width at 16 and the height
  // at 20, both big-endian.
  width = be32(16);
  height = be32(20);
  return true;
}

}  // namespace tarvel::test
