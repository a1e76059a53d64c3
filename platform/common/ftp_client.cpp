/*
 * Downloads one file over FTP in binary mode, driving every socket step through a private
 * io_context and a NetworkWait that runs until the step ends or a deadline passes.
 * FtpClient::download builds a Session, which resolves and connects, reads the greeting, logs in,
 * optionally changes directory, switches to TYPE I, opens a passive data connection and streams
 * the RETR data into a local file. Each step yields either a result or a Failure holding an error
 * code and display text. The first Failure stops the run and becomes the client's error message.
 */
#include "tarvel/platform/ftp_client.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <variant>

#include <boost/asio.hpp>

#include "network_wait.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform {
namespace asio = boost::asio;
using asio::ip::tcp;
using detail::Clock;

namespace {

// Size of each read from the data connection and of the buffer that holds it.
constexpr std::size_t kChunk = 16 * 1024;
// One command's whole reply: every line of it, line ends included, and the number of its lines.
constexpr std::size_t kReplyLimit = 64 * 1024;
constexpr int kReplyLineLimit = 1000;

class FtpClientCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "ftp client"; }
  // Known FtpClientError values get fixed texts; any other value is an FTP reply code as expect
  // stores it, so 550 shows as "FTP reply 550".
  std::string message(int value) const override {
    switch (static_cast<FtpClientError>(value)) {
      case FtpClientError::host_not_found: return "Host not found";
      case FtpClientError::closed: return "Connection closed by the server";
      case FtpClientError::bad_reply: return "Bad reply from the server";
      case FtpClientError::local_file: return "Cannot write the local file";
      case FtpClientError::too_large: return "The file is too large";
      case FtpClientError::timed_out: return "Timeout";
    }
    return "FTP reply " + std::to_string(value);
  }
};

struct Reply {
  int code = 0;
  std::string line;  // the last line, without its line end
  std::string text;  // every line, each ended by LF
};

// A failure: its code and the text the caller shows.
struct Failure {
  std::error_code code;
  std::string text;
};

class Session {
 public:
  explicit Session(FtpClient& client) : client_(client), wait_(io_, client.on_idle) {
    // With no total limit, end_ stays at the clock's maximum, so only the per-step timeout
    // applies.
    if (client.total_timeout_seconds > 0) end_ = Clock::now() + std::chrono::seconds(client.total_timeout_seconds);
  }

  std::optional<Failure> run() {
    std::string host = client_.host_name;
    std::uint16_t port = client_.port;
    split_port(host, port);
    if (auto failed = connect(host, port)) return failed;
    if (auto failed = expect(read_reply(), 2)) return failed;
    if (auto failed = log_in()) return failed;
    if (!client_.host_dir_name.empty())
      if (auto failed = expect(command("CWD " + client_.host_dir_name), 2)) return failed;
    if (auto failed = expect(command("TYPE I"), 2)) return failed;
    if (auto failed = retrieve()) return failed;
    send_line("QUIT");
    read_reply();  // the goodbye is of no further interest
    return std::nullopt;
  }

 private:
  // "host:port" names its own port.
  static void split_port(std::string& host, std::uint16_t& port) {
    // Only a single colon counts, so an IPv6 literal with several colons keeps the configured
    // port; an empty, non-numeric, zero or above-65535 suffix also leaves host and port unchanged.
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos || colon + 1 == host.size() || host.find(':') != colon) return;
    unsigned long value = 0;
    for (std::size_t i = colon + 1; i < host.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(host[i])) || (value = value * 10 + (host[i] - '0')) > 65535) return;
    }
    if (value == 0) return;
    port = static_cast<std::uint16_t>(value);
    host.erase(colon);
  }

  Clock::time_point deadline() const {
    // The earlier of the whole download's end and timeout_seconds from now, so each step restarts
    // the idle clock but none runs past the total limit.
    return std::min(end_, Clock::now() + std::chrono::seconds(client_.timeout_seconds));
  }

  // The time without data ran out, or the whole download's.
  Failure timeout() const {
    // Before end_ has passed, it was the idle timeout that fired; at or after end_, it was the
    // total limit, which the message then names.
    if (Clock::now() < end_) return {FtpClientError::timed_out, "426 Timeout"};
    return {FtpClientError::timed_out, "426 Timeout: the download did not end within " +
                                           std::to_string(client_.total_timeout_seconds) + " seconds"};
  }

  static Failure too_long(const std::string& what) {
    return {FtpClientError::bad_reply, "Bad reply from the server: a reply of more than " + what};
  }

  static Failure system_failure(const std::string& what, const boost::system::error_code& error) {
    return {detail::to_std(error), what + ": " + error.message()};
  }

  // Runs one asynchronous step on a socket; nothing when the time without progress ran out.
  using Start = std::function<void(bool& done, boost::system::error_code& error)>;
  std::optional<boost::system::error_code> step(tcp::socket& socket, const Start& start) {
    bool done = false;
    boost::system::error_code error;
    start(done, error);
    // A false result from until yields nullopt, which every caller reports through timeout(); the
    // given action closes this socket and cancels the resolver.
    if (!wait_.until([&] { return done; }, deadline(), [&] {
          boost::system::error_code ignored;
          socket.close(ignored);
          resolver_.cancel();
        }))
      return std::nullopt;
    return error;
  }

  std::optional<Failure> connect(const std::string& host, std::uint16_t port) {
    tcp::resolver::results_type endpoints;
    auto resolved = step(control_, [&](bool& done, boost::system::error_code& error) {
      resolver_.async_resolve(host, std::to_string(port),
                              [&](const boost::system::error_code& e, tcp::resolver::results_type results) {
                                error = e;
                                endpoints = std::move(results);
                                done = true;
                              });
    });
    if (!resolved) return timeout();
    // A resolve error and an empty result are both reported as host_not_found, with the host cut
    // to kQuotedValueLimit.
    if (*resolved || endpoints.empty()) return Failure{FtpClientError::host_not_found, "Host not found: " + cut_with_ellipsis(host, kQuotedValueLimit)};
    auto connected = step(control_, [&](bool& done, boost::system::error_code& error) {
      asio::async_connect(control_, endpoints, [&](const boost::system::error_code& e, const tcp::endpoint&) {
        error = e;
        done = true;
      });
    });
    if (!connected) return timeout();
    if (*connected) return system_failure("Connect to " + cut_with_ellipsis(host, kQuotedValueLimit), *connected);
    return std::nullopt;
  }

  // One line from the control connection, CR LF or a bare LF at its end.
  std::variant<std::string, Failure> read_line() {
    for (;;) {
      // Lines are cut from pending_, which keeps any bytes read past the line end for the next
      // call.
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The control connection speaks Telnet's virtual terminal, where NUL is no character at all;
        // kept, it would end a reply's text early wherever the text goes on as a C string.
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        return line;
      }
      // Checked before each read, so a peer that never sends LF cannot grow pending_ without
      // bound; it can pass the limit by at most one 4096-byte chunk.
      if (pending_.size() > kReplyLimit) return too_long(std::to_string(kReplyLimit) + " bytes");
      std::array<char, 4096> chunk;
      std::size_t count = 0;
      auto read = step(control_, [&](bool& done, boost::system::error_code& error) {
        control_.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code& e, std::size_t n) {
          error = e;
          count = n;
          done = true;
        });
      });
      if (!read) return timeout();
      // An error that arrives together with bytes is not reported here; only an error with zero
      // bytes ends the read, and eof becomes the closed failure.
      pending_.append(chunk.data(), count);
      if (*read && count == 0) {
        if (*read == asio::error::eof) return Failure{FtpClientError::closed, "Connection closed by the server"};
        return system_failure("Control connection", *read);
      }
    }
  }

  static int reply_code(const std::string& line) {
    if (line.size() < 3) return 0;
    for (int i = 0; i < 3; ++i)
      if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    // The three digits were checked above, so stoi cannot throw here; 0 means no code, which
    // read_reply treats as a bad first line.
    return std::stoi(line.substr(0, 3));
  }

  // A whole reply: one line "123 text", or "123-text" and more lines up to one that starts "123 ".
  std::variant<Reply, Failure> read_reply() {
    Reply reply;
    for (int lines = 1;; ++lines) {
      auto line = read_line();
      if (auto* failed = std::get_if<Failure>(&line)) return *failed;
      const std::string& text = std::get<std::string>(line);
      reply.text += text + "\n";
      if (reply.text.size() > kReplyLimit) return too_long(std::to_string(kReplyLimit) + " bytes");
      const int code = reply_code(text);
      // The first line sets the code: "220-Welcome" opens a multi-line reply, while "220 Ready"
      // ends it at once.
      if (reply.code == 0) {
        if (code == 0)
          return Failure{FtpClientError::bad_reply,
                         "Bad reply from the server: " + cut_with_ellipsis(text, kQuotedValueLimit)};
        reply.code = code;
        if (text.size() > 3 && text[3] == '-') continue;
      } else if (code != reply.code || text.size() < 4 || text[3] != ' ') {
        // lines counts the first line too, so the 1000th line fails if it does not close the
        // reply; the byte limit above is checked on every line as well.
        if (lines == kReplyLineLimit) return too_long(std::to_string(kReplyLineLimit) + " lines");
        continue;
      }
      reply.line = text;
      return reply;
    }
  }

  void send_line(const std::string& text) {
    const std::string line = text + "\r\n";
    step(control_, [&](bool& done, boost::system::error_code& error) {
      asio::async_write(control_, asio::buffer(line), [&](const boost::system::error_code& e, std::size_t) {
        error = e;
        done = true;
      });
    });
  }

  std::variant<Reply, Failure> command(const std::string& text) {
    send_line(text);
    return read_reply();
  }

  // The reply's failure unless its first digit is the one wanted.
  static std::optional<Failure> expect(const std::variant<Reply, Failure>& reply, int first_digit) {
    if (auto* failed = std::get_if<Failure>(&reply)) return *failed;
    const Reply& got = std::get<Reply>(reply);
    // Only the hundreds digit counts, so with first_digit 2 any code from 200 to 299 passes.
    // Otherwise the error code carries the reply code itself in the FTP category, and the text is
    // the reply's last line.
    if (got.code / 100 == first_digit) return std::nullopt;
    return Failure{std::error_code(got.code, ftp_client_category()), got.line};
  }

  std::optional<Failure> log_in() {
    auto user = command("USER " + client_.user_name);
    if (auto* failed = std::get_if<Failure>(&user)) return *failed;
    // A 2xx reply to USER means the login is done without a password; 331 asks for one, and any
    // other code fails through expect.
    if (std::get<Reply>(user).code / 100 == 2) return std::nullopt;  // no password asked
    if (std::get<Reply>(user).code != 331) return expect(user, 2);
    return expect(command("PASS " + client_.password), 2);
  }

  // The data port the server opens for us: EPSV when it lists it, else PASV, and PASV too when it
  // refuses the EPSV that it lists.
  std::variant<std::uint16_t, Failure> passive_port() {
    auto features = command("FEAT");
    if (auto* failed = std::get_if<Failure>(&features)) return *failed;
    const Reply& listed = std::get<Reply>(features);
    // FEAT lists each feature on its own line starting with a space, so " EPSV" after a line end
    // marks support; a non-2xx FEAT reply just leads to PASV.
    bool extended = listed.code / 100 == 2 && listed.text.find("\n EPSV") != std::string::npos;
    auto reply = command(extended ? "EPSV" : "PASV");
    // A transport failure on EPSV is returned as it is; only a non-2xx EPSV reply falls back to
    // PASV.
    if (extended && std::holds_alternative<Reply>(reply) && std::get<Reply>(reply).code / 100 != 2) {
      extended = false;
      reply = command("PASV");
    }
    if (auto failed = expect(reply, 2)) return *failed;
    const std::string& line = std::get<Reply>(reply).line;
    if (extended) {
      // 229 Entering Extended Passive Mode (|||port|)
      const std::size_t open = line.find("(|||");
      if (open != std::string::npos) {
        // For example, "229 Entering Extended Passive Mode (|||50123|)" gives 50123; 0 or any
        // value above 65535 falls through to bad_reply.
        const unsigned long value = std::strtoul(line.c_str() + open + 4, nullptr, 10);
        if (value > 0 && value <= 65535) return static_cast<std::uint16_t>(value);
      }
    } else {
      // 227 Entering Passive Mode (h1,h2,h3,h4,p1,p2): only the port is taken.
      const std::size_t open = line.find_first_of("0123456789", 4);
      unsigned long numbers[6];
      std::size_t at = open;
      int count = 0;
      while (at != std::string::npos && at < line.size() && count < 6) {
        char* end = nullptr;
        numbers[count++] = std::strtoul(line.c_str() + at, &end, 10);
        at = static_cast<std::size_t>(end - line.c_str());
        // The numbers must be separated by commas; the sixth may be followed by anything.
        if (count < 6 && (at >= line.size() || line[at] != ',')) break;
        ++at;
      }
      // The port is p1*256+p2, so (192,168,1,2,195,80) gives 195*256+80 = 50000. The address
      // numbers are ignored, because the data connection goes to the control connection's peer.
      if (count == 6 && numbers[4] < 256 && numbers[5] < 256 && (numbers[4] | numbers[5]) != 0)
        return static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
    }
    return Failure{FtpClientError::bad_reply, line};
  }

  std::optional<Failure> retrieve() {
    auto port = passive_port();
    if (auto* failed = std::get_if<Failure>(&port)) return *failed;
    boost::system::error_code unknown;
    const tcp::endpoint peer = control_.remote_endpoint(unknown);
    if (unknown) return system_failure("Control connection", unknown);
    tcp::socket data(io_);
    const tcp::endpoint target(peer.address(), std::get<std::uint16_t>(port));
    auto connected = step(data, [&](bool& done, boost::system::error_code& error) {
      data.async_connect(target, [&](const boost::system::error_code& e) {
        error = e;
        done = true;
      });
    });
    if (!connected) return timeout();
    if (*connected) return system_failure("Data connection", *connected);
    // RETR is sent only once the data connection is up. A 1xx reply means the transfer is
    // starting; any other reply, an immediate 2xx included, becomes the failure.
    if (auto failed = expect(command("RETR " + client_.host_file_name), 1)) return failed;

    OpenFile file;
    // The local file is created only after the server has accepted RETR, so a refused download
    // creates no file.
    if (const std::error_code code = file.create(client_.local_file_name, FileAccess::write, FileShare::none))
      return Failure{FtpClientError::local_file, "Cannot create " + client_.local_file_name + ": " + code.message()};
    std::uint64_t received = 0;
    std::array<char, kChunk> chunk;
    for (;;) {
      std::size_t count = 0;
      auto read = step(data, [&](bool& done, boost::system::error_code& error) {
        data.async_read_some(asio::buffer(chunk), [&](const boost::system::error_code& e, std::size_t n) {
          error = e;
          count = n;
          done = true;
        });
      });
      if (!read) return timeout();
      if (count > 0) {
        // Checked before writing, and written as a subtraction so the sum cannot overflow. With a
        // limit of 100 and 90 bytes received, a 16-byte chunk fails and none of it is written. A
        // limit of 0 means no limit.
        if (client_.max_file_size && count > client_.max_file_size - received)
          return Failure{FtpClientError::too_large, "The file " + cut_with_ellipsis(client_.host_file_name, kQuotedValueLimit) +
                                                        " is larger than " +
                                                        std::to_string(client_.max_file_size) + " bytes"};
        std::error_code written;
        // Any short write fails the download.
        if (file.write(chunk.data(), static_cast<std::int64_t>(count), written) != static_cast<std::int64_t>(count))
          return Failure{FtpClientError::local_file, "Cannot write " + client_.local_file_name};
        received += count;
        if (client_.on_progress) client_.on_progress(received);
      }
      // Bytes that arrive together with eof are written above before the loop ends; any other
      // error fails only after its bytes are written.
      if (*read == asio::error::eof) break;
      if (*read) return system_failure("Data connection", *read);
    }
    // The file is closed before the final reply is read; the server's closing 2xx reply is what
    // confirms the transfer.
    file.close();
    return expect(read_reply(), 2);
  }

  FtpClient& client_;
  asio::io_context io_;
  tcp::resolver resolver_{io_};
  tcp::socket control_{io_};
  detail::NetworkWait wait_;
  std::string pending_;
  Clock::time_point end_ = Clock::time_point::max();
};

}  // namespace

const std::error_category& ftp_client_category() {
  // One category object is shared by the whole program, so error codes from different calls
  // compare equal.
  static const FtpClientCategory category;
  return category;
}

std::error_code make_error_code(FtpClientError error) { return {static_cast<int>(error), ftp_client_category()}; }

std::error_code FtpClient::download() {
  error_message_.clear();
  Session session(*this);
  if (std::optional<Failure> failed = session.run()) {
    // A Failure without text shows its code's message instead.
    error_message_ = failed->text.empty() ? failed->code.message() : failed->text;
    return failed->code;
  }
  return {};
}

}  // namespace tarvel::platform
