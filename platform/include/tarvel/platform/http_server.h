#pragma once
// The HTTP server that the plug-in runs: a listener on every interface at the default port, one request
// per connection, and sessions kept by the cookie IDHTTPSESSIONID. A few I/O threads read the requests
// and write the answers; a fixed pool of worker threads runs the handler, each request on one worker
// from its handler's start to its return, and the answer is handed back to the connection's I/O thread
// at once, so no worker waits on a client. A served file is written in bounded pieces, and a client
// that takes less than about 1 KiB a second of its answer over a minute is cut off.
//
// The session cookie is HttpOnly and SameSite=Lax: no script of a page reads it, and no other site's
// page sends it along with a request it makes in the background or a form it posts.
//
// A session is found only from the client address it started on (its identifier in any letter case),
// and ends after 20 idle minutes, when the server stops, or when 4096 sessions exist and a new one
// needs room: then sessions that are not held (HttpSessionRecord::held) go first, an address that
// holds a quarter of the cap or more gives up its own, and otherwise the address that holds the most
// does (of those that hold as many, the one with the longest idle session), its longest idle first.
//
// GET, POST and HEAD reach the handler; the layer answers other methods itself, and a request whose
// decoded path holds a NUL with 400. An exception that leaves the handler becomes status 500 with its
// message, HTML-escaped, as the body. Every answer carries Content-Length and "Connection: close".
// Limits: 16 KiB of request head (431), 1 MiB of body (413); a connection whose request has not arrived
// whole within 30 seconds is closed; at most 1000 connections are open at once (fewer where the system
// gives fewer descriptors than that beside those the process holds at the start), shared by client
// address: an address holds at most a quarter of them, and at the limit a new connection takes the
// place of one that has not sent its whole request yet, of the address that holds the most, when that
// address holds more than the new one's (the one that gives up its place is answered 503). A new
// connection without a place is answered 503 and closed at once, even when the process has no
// descriptor left for it. What the system fails to give (descriptors, memory, threads) costs a
// connection, never the program; such trouble is noted through log_diagnostic (diagnostics.h), once a
// second at most.
//
// The environment variable TARVEL_HTTP_BIND, when set, is the address listened on unless
// set_bind_address chose one, so automated tests of programs that embed the server keep it on
// loopback (TARVEL_HTTP_BIND=127.0.0.1).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarvel::platform {

// The cookie that carries a session's identifier, set on the answer that starts the session.
inline constexpr const char* kSessionCookie = "IDHTTPSESSIONID";

// The program's own record of one session (its user, what it waits for): made by the program when the
// session starts, from the request that starts it, carried by every request of the session, and let go
// with the session when it ends. The server keeps it and nothing else of the program's sessions.
class HttpSessionRecord {
 public:
  virtual ~HttpSessionRecord() = default;
  // Whether the session is to be kept before those that are not when the server needs room for a new
  // one. Asked once each request of the session has been handled, answered or failed, outside the
  // server's locks.
  virtual bool held() const = 0;
};

struct HttpParam {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string session_id;           // always set: a request without a valid session starts one
  std::string session_remote_host;  // client address that the session recorded when it started
  // The program's record of the session (set_session_start); null when the program makes none.
  std::shared_ptr<HttpSessionRecord> session;
  std::string remote_ip;            // this connection's client address
  std::string command;              // the method, in capitals
  std::string raw_command;          // the request line as received
  std::string document;             // the path, percent-decoded
  // The query of the address as the server read it (not decoded): the end of the request line's
  // target, after the "?" that follows the path.
  std::string query;
  // The parameter text, not decoded: the query; for a form POST the body, then CR LF and the query
  // when there is one.
  std::string unparsed_params;
  std::vector<HttpParam> params;    // decoded ("+" and percent escapes), in order of appearance
  std::vector<std::pair<std::string, std::string>> headers;

  std::string header(const std::string& name) const;  // without regard to case; empty when absent
};

class OpenFile;

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html";
  std::string content_text;
  // When set, the file at this Windows path is the body (content_text is then ignored), sent in pieces
  // as it is read. It is opened for reading with others allowed to read, rename and delete it but not
  // to write, so nobody changes it while it is sent, and a program that replaces it under its name is
  // not held back by a slow client; a file that is not there is answered with 404, one that cannot be
  // opened with 500.
  std::string served_file;
  // A file that the handler opened itself, read from its current position to its end, as the body in
  // place of served_file; the server closes it once the answer is out.
  std::shared_ptr<OpenFile> served_file_handle;
  bool end_session = false;  // the request's session ends once it has been answered
  // The request's session ends, and the answer starts a new one under a new identifier, its record
  // made from this request as for a session's first request: so an identifier that someone else
  // knew from before (a log-in) is worth nothing after it. Ignored with end_session.
  bool renew_session = false;
  // Extra header fields; Content-Length, Connection and Transfer-Encoding stay the server's own.
  std::vector<std::pair<std::string, std::string>> headers;
  // Runs once the answer's end has come and a served file has been closed again: `whole` when its last
  // byte went to the system, false when it was cut short (the client went away or stopped taking it,
  // the server stopped, a read of the file failed) or never went out (the server answered 404 or 500
  // in its place, a failure ended the request first). Every answer's end comes to it, whatever became
  // of the answer. The place to delete a file that may be fetched only once, once it has gone whole. It runs on the worker that made the answer or on the connection's I/O
  // thread, which serves other connections too: keep it short.
  std::function<void(bool whole)> after_sent;
};

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  // Makes the program's record of a new session from the request that starts it (its session_id and
  // session_remote_host are set); called outside the server's locks.
  using SessionStart = std::function<std::shared_ptr<HttpSessionRecord>(const HttpRequest&)>;

  HttpServer();
  ~HttpServer();  // stops the server
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void set_handler(Handler handler);               // before start
  void set_session_start(SessionStart start);      // before start
  void set_default_port(std::uint16_t port);       // 0 picks a free port (tests)
  std::uint16_t default_port() const;
  // The address to listen on; every interface unless set. Tests use 127.0.0.1.
  void set_bind_address(const std::string& address);
  void set_session_timeout(std::chrono::milliseconds timeout);  // 20 minutes unless set
  void set_session_limit(std::size_t limit);                     // 4096 unless set
  // Before start; 0 (the default) is 1000, or fewer where the system gives fewer descriptors.
  void set_connection_limit(std::size_t limit);
  void set_worker_count(std::size_t count);  // before start; 0 (the default) follows the processors
  // Before start: a client that takes less than `bytes` of its answer in a `period` is cut off; 60 KiB
  // a minute unless set.
  void set_send_floor(std::uint64_t bytes, std::chrono::milliseconds period);

  // The listener opened and the server's threads started, or the code of what failed: the port held by
  // another program (address_in_use, or socket_access_denied on Win32), an address to listen on that
  // is none (invalid_parameter). Does nothing while active. A stopped server can be started again.
  [[nodiscard]] std::error_code start();
  // Closes the listener, shuts the open connections down (an answer being written ends there), waits
  // for the handlers that run and for every connection to close, and ends every session. On a thread that owns windows it keeps handling sent messages while it waits, so a
  // handler that sends to those windows cannot block the stop. Throws std::logic_error when called
  // from the handler (it would wait for itself).
  void stop();
  bool active() const;
  std::uint16_t bound_port() const;  // the port listened on while active
  std::size_t session_count() const;
  std::size_t open_connections() const;
  std::size_t connection_limit() const;  // of the running server

  struct Counters {
    // Answered 503 at once: at the connection limit, or from an address that holds its share.
    std::uint64_t refused_connections = 0;
    // Answered 503 before their requests had come whole, their places taken by newcomers at the limit.
    std::uint64_t displaced_connections = 0;
    std::uint64_t accept_failures = 0;      // connections lost to the system's shortages
  };
  Counters counters() const;  // since the object was made

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tarvel::platform
