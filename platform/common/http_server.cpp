#include "tarvel/platform/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include <boost/asio.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "http_request_bytes.h"
#include "http_sessions.h"
#include "listen_socket.h"
#include "native_errors.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/random_bytes.h"
#include "tarvel/platform/text.h"
#include "worker_pool.h"

namespace tarvel::platform {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr const char* kSessionCookie = "IDHTTPSESSIONID";
constexpr std::uint16_t kPortUntilSet = 80;
constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 1024 * 1024;
constexpr std::chrono::seconds kReadTimeout{30};
constexpr std::chrono::seconds kWriteTimeout{30};
// How long a closing connection keeps reading what the client still sends, so that unread request
// bytes do not turn the close into a reset that destroys the answer before the client has read it.
constexpr std::chrono::seconds kLingerTimeout{2};
constexpr std::size_t kFileChunk = 64 * 1024;
constexpr std::chrono::minutes kDefaultSessionTimeout{20};
// Sessions kept at most; past it the longest idle one ends to make room for a new one.
constexpr std::size_t kDefaultSessionLimit = 4096;
// Connections open at once at most (fewer where the system gives fewer descriptors); past it a new
// connection is answered 503 and closed at once.
constexpr std::size_t kDefaultConnectionLimit = 1000;
// How long a failed accept waits before the next, so that a system out of descriptors is not spun on.
constexpr std::chrono::milliseconds kAcceptRetry{100};
// At most one note a second for each kind of trouble, with the count since the last note.
constexpr std::chrono::seconds kNoteInterval{1};

const char kBusyAnswer[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: 56\r\n"
    "Connection: close\r\n\r\n<html><body><h1>Service Unavailable</h1></body></html>\r\n";

std::string trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

std::vector<HttpParam> decode_params(const std::string& text) {
  std::vector<HttpParam> params;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of("&\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    if (!item.empty()) {
      std::size_t equals = item.find('=');
      if (equals == std::string::npos)
        params.push_back({form_decode(item), {}});
      else
        params.push_back({form_decode(item.substr(0, equals)), form_decode(item.substr(equals + 1))});
    }
    pos = end + 1;
  }
  return params;
}

std::string hex_text(const unsigned char* bytes, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += hex_digit(bytes[i] >> 4);
    out += hex_digit(bytes[i]);
  }
  return out;
}

// 128 random bits from the system as 32 hexadecimal digits; empty when the system has none to give.
std::string new_session_id() {
  unsigned char bytes[16];
  if (random_bytes(bytes, sizeof bytes)) return {};
  return hex_text(bytes, sizeof bytes);
}

std::string page(const std::string& text) { return "<html><body><h1>" + text + "</h1></body></html>"; }

// Asio's codes as the layer's: the system's own numbers (errno on POSIX, Windows numbers on Win32) and
// errno values of the generic category.
std::error_code layer_code(const boost::system::error_code& error) {
  if (error.category() == boost::system::system_category()) return detail::from_native_error(error.value());
  if (error.category() == boost::system::generic_category())
    return system_error_code(windows_error_of_errno(error.value()));
  return SystemError::general_failure;
}

std::error_code layer_code(const std::error_code& error) {
  if (error.category() == system_error_category()) return error;
  if (error.category() == std::system_category()) return detail::from_native_error(error.value());
  return system_error_code(windows_error_of_errno(error.value()));
}

HttpResponse server_error(const std::string& message) {
  HttpResponse response;
  response.status = 500;
  response.content_text = html_escape(message);
  return response;
}

// The server whose worker this thread is, so that stop() called from there can refuse.
thread_local const void* serving_server = nullptr;

// The pool's size: requests wait on the player and the disk as much as they compute.
std::size_t default_worker_count() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(2 * cores, 4, 32);
}

// Threads that accept, read and close connections: with a new connection for every request, one
// thread's system calls bound the rate long before the workers do.
std::size_t default_io_thread_count() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores / 2, 1, 4);
}

}  // namespace

namespace detail {
namespace {
// The request that the handler gets, from the message the parser read.
HttpRequest build_request(const std::string& remote_ip, const http::request<http::string_body>& message);
}  // namespace
}  // namespace detail

void append_html_escaped(std::string& out, std::string_view text) {
  // Runs without markup characters go in whole.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.data() + plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text);
  return out;
}

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& field : headers)
    if (same_text_ignoring_case(field.first, name)) return field.second;
  return {};
}

// One accepted connection. Its socket and timer belong to one of the server's I/O threads: the
// request is read there, then one worker runs the handler and writes the answer through steps that
// the I/O thread carries out, and the I/O thread closes it. It counts as open until it is destroyed.
struct Connection {
  Connection(HttpServer::State& server, tcp::socket accepted, const tcp::endpoint& peer, std::size_t io_index);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  HttpServer::State& server;
  tcp::socket socket;
  std::size_t io_index;  // the I/O thread it lives on
  std::string remote_ip;  // the client's address, as the accept gave it
  asio::steady_timer timer;
  beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  std::array<char, 4096> sink;  // what the client still sends while the connection closes
};

using ConnectionPtr = std::shared_ptr<Connection>;

struct HttpServer::State {
  // Serialises start and stop; held while stop waits, never by the server's own threads.
  std::mutex lifecycle;

  // The program's callbacks and the sessions have a lock of their own: every request takes it two or
  // three times, and the connections' bookkeeping under the other lock need not wait for it. When both
  // are held, `mutex` is taken first.
  mutable std::mutex session_mutex;
  Handler handler;
  SessionEnded session_ended;
  detail::HttpSessions sessions{kDefaultSessionLimit};

  mutable std::mutex mutex;  // guards everything below up to the I/O objects
  std::condition_variable changed;       // while stopping: a connection went
  std::condition_variable cleaner_wake;  // the session cleaner is to end
  std::uint16_t default_port = kPortUntilSet;
  std::optional<std::string> bind_address;
  std::chrono::milliseconds session_timeout = kDefaultSessionTimeout;
  std::size_t connection_limit = 0;  // 0: the default, bounded by the system's descriptors
  std::size_t worker_count = 0;      // 0: the default
  bool active = false;
  bool stopping = false;
  std::uint16_t bound_port = 0;
  std::unordered_set<Connection*> connections;  // every open connection
  std::size_t placing = 0;  // accepted, on the way to another I/O thread; they count against the limit
  std::size_t open_limit = 0;                   // the connection limit of this run
  bool cleaner_stop = false;
  Counters counters;
  struct Note {
    std::chrono::steady_clock::time_point last{};
    std::uint64_t unreported = 0;
  } notes[2];  // refusals, accept failures

  // Owned by start and stop (under lifecycle) and by the I/O threads in between. Each I/O thread runs
  // one context, and each connection lives on one thread from its accept to its close. Where the
  // system lets several sockets listen on one port, every I/O thread listens and keeps what it
  // accepts, so a new connection is read on the thread that took it; otherwise the first thread
  // listens and hands the connections out in turn.
  struct Listener {
    std::size_t index = 0;  // its I/O thread; of n listeners it serves threads index, index + n, ...
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> retry_timer;
    std::atomic<bool> pending{false};  // an accept is under way
    std::size_t target = 0;  // the I/O thread that the accept under way is for
    tcp::endpoint peer;      // the client of the accept under way, given by the accept itself
  };
  std::vector<std::unique_ptr<asio::io_context>> io;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> io_work;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<std::thread> io_threads;
  std::thread cleaner;
  detail::WorkerPool workers;

  // The I/O threads' part.
  void run_io(std::size_t index);
  void accept_next(Listener& listener);
  void on_accepted(Listener& listener, const error_code& error, tcp::socket socket);
  void take_on(tcp::socket socket, const tcp::endpoint& peer, std::size_t io_index);
  void open_connection(tcp::socket socket, const tcp::endpoint& peer, std::size_t io_index);
  void refuse(tcp::socket& socket);
  void read_request(const ConnectionPtr& connection);
  void on_head_read(const ConnectionPtr& connection, const error_code& error);
  void on_request_read(const ConnectionPtr& connection, const error_code& error);
  void refuse_request(const ConnectionPtr& connection, http::status status, const std::string& reason);
  void close_gracefully(const ConnectionPtr& connection);
  void note(int kind, const std::string& what);

  // A worker's part: the steps of one answer, in their order.
  void answer(const ConnectionPtr& connection);
  bool find_or_start_session(const http::request<http::string_body>& message, HttpRequest& request);
  HttpResponse call_handler(const HttpRequest& request);
  std::uint64_t open_served_file(HttpResponse& response) const;
  void write_response(const ConnectionPtr& connection, const HttpRequest& request, const HttpResponse& response,
                      bool session_started, std::uint64_t length);
  void finish_session(const HttpRequest& request, const HttpResponse& response);
  error_code send(const ConnectionPtr& connection, std::array<asio::const_buffer, 2> pieces);

  // Opens the listening sockets, one on each I/O thread where the system lets them share the port;
  // gives the port they are bound to.
  std::error_code listen(std::vector<std::unique_ptr<asio::io_context>>& contexts, const tcp::endpoint& endpoint,
                         std::vector<std::unique_ptr<Listener>>& opened, std::uint16_t& bound);

  void clean_sessions();
  void end_sessions(std::vector<std::string> ids);
  void shut_down_io();

  // Has the I/O thread start an operation on the connection and waits for it on this worker thread.
  // The time-out closes the socket, which fails the operation. Returns the operation's error.
  template <class Start>
  error_code io_step(const ConnectionPtr& connection, std::chrono::steady_clock::duration timeout, Start start) {
    struct Wait {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<error_code> result;
      void finish(const error_code& error) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          if (!result) result = error;
        }
        done.notify_all();
      }
    };
    auto wait = std::make_shared<Wait>();
    asio::post(connection->socket.get_executor(), [connection, wait, timeout, start]() mutable {
      try {
        connection->timer.expires_after(timeout);
        connection->timer.async_wait([connection](const error_code& error) {
          if (error) return;
          error_code ignored;
          connection->socket.close(ignored);
        });
        start([connection, wait](const error_code& error, std::size_t) {
          connection->timer.cancel();
          wait->finish(error);
        });
      } catch (...) {
        wait->finish(asio::error::no_memory);
      }
    });
    std::unique_lock<std::mutex> lock(wait->mutex);
    wait->done.wait(lock, [&] { return wait->result.has_value(); });
    return *wait->result;
  }
};

Connection::Connection(HttpServer::State& owner, tcp::socket accepted, const tcp::endpoint& peer,
                       std::size_t io_index)
    : server(owner), socket(std::move(accepted)), io_index(io_index), remote_ip(peer.address().to_string()),
      timer(socket.get_executor()) {
  parser.header_limit(kHeadLimit);
  parser.body_limit(kBodyLimit);
  std::lock_guard<std::mutex> lock(server.mutex);
  server.connections.insert(this);
}

Connection::~Connection() {
  bool stopping;
  {
    std::lock_guard<std::mutex> lock(server.mutex);
    server.connections.erase(this);
    stopping = server.stopping;
  }
  if (stopping) server.changed.notify_all();  // only a stop waits for connections to go
}

void HttpServer::State::note(int kind, const std::string& what) {
  Note& each = notes[kind];
  const auto now = std::chrono::steady_clock::now();
  std::uint64_t count;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ++each.unreported;
    if (each.last != std::chrono::steady_clock::time_point{} && now - each.last < kNoteInterval) return;
    each.last = now;
    count = each.unreported;
    each.unreported = 0;
  }
  log_diagnostic("HTTP server: " + what + (count > 1 ? " (" + std::to_string(count) + " times)" : ""));
}

void HttpServer::State::run_io(std::size_t index) {
  // Nothing that a handler of an I/O thread throws may end the program: the thread goes on, and the
  // listener takes the next connection again should the failure have cut its chain of accepts.
  for (;;) {
    try {
      io[index]->run();
      return;
    } catch (const std::exception& failure) {
      note(1, std::string("the I/O thread recovered from: ") + failure.what());
    } catch (...) {
      note(1, "the I/O thread recovered from an unknown failure");
    }
    if (index >= listeners.size()) continue;
    Listener& listener = *listeners[index];
    try {
      if (!listener.pending && listener.acceptor->is_open()) {
        listener.retry_timer->expires_after(kAcceptRetry);
        listener.retry_timer->async_wait([this, &listener](const error_code& error) {
          if (!error && !listener.pending) accept_next(listener);
        });
      }
    } catch (...) {
      std::this_thread::sleep_for(kAcceptRetry);  // memory is short; the next round tries again
    }
  }
}

void HttpServer::State::accept_next(Listener& listener) {
  listener.pending = true;
  try {
    listener.acceptor->async_accept(io[listener.target]->get_executor(), listener.peer,
                                    [this, &listener](const error_code& error, tcp::socket socket) {
                                      on_accepted(listener, error, std::move(socket));
                                    });
  } catch (...) {
    listener.pending = false;
    throw;
  }
}

void HttpServer::State::on_accepted(Listener& listener, const error_code& error, tcp::socket socket) {
  listener.pending = false;
  if (error == asio::error::operation_aborted || !listener.acceptor->is_open()) return;
  if (error) {
    // Out of descriptors or memory, or a connection reset before it was taken: try again shortly
    // rather than spin.
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++counters.accept_failures;
    }
    note(1, "accepting a connection failed: " + layer_code(error).message());
    listener.retry_timer->expires_after(kAcceptRetry);
    listener.retry_timer->async_wait([this, &listener](const error_code& wait_error) {
      if (!wait_error) accept_next(listener);
    });
    return;
  }
  const std::size_t index = listener.target;
  const bool here = index == listener.index;
  listener.target = index + listeners.size() < io.size() ? index + listeners.size() : listener.index;
  bool full;
  {
    std::lock_guard<std::mutex> lock(mutex);
    full = stopping || connections.size() + placing >= open_limit;
    if (full)
      ++counters.refused_connections;
    else if (!here)
      ++placing;
  }
  if (full) {
    refuse(socket);
  } else if (here) {
    open_connection(std::move(socket), listener.peer, index);
  } else {
    try {
      asio::post(*io[index], [this, index, peer = listener.peer,
                              socket = std::make_shared<tcp::socket>(std::move(socket))]() mutable {
        take_on(std::move(*socket), peer, index);
      });
    } catch (const std::exception& failure) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        --placing;
        ++counters.accept_failures;
      }
      changed.notify_all();
      note(1, std::string("a connection could not be taken on: ") + failure.what());
    }
  }
  accept_next(listener);
}

// On the connection's own I/O thread.
void HttpServer::State::take_on(tcp::socket socket, const tcp::endpoint& peer, std::size_t io_index) {
  bool late;
  {
    std::lock_guard<std::mutex> lock(mutex);
    --placing;
    late = stopping;
  }
  if (late) {
    changed.notify_all();
    return;  // the server stops: the socket closes as it goes
  }
  open_connection(std::move(socket), peer, io_index);
}

void HttpServer::State::open_connection(tcp::socket socket, const tcp::endpoint& peer, std::size_t io_index) {
  try {
    read_request(std::make_shared<Connection>(*this, std::move(socket), peer, io_index));
  } catch (const std::exception& failure) {
    // No memory for it: this client sees its connection close, the next is taken.
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++counters.accept_failures;
    }
    note(1, std::string("a connection could not be taken on: ") + failure.what());
  }
}

// A short answer that needs no memory and no waiting, then the connection is closed.
void HttpServer::State::refuse(tcp::socket& socket) {
  note(0, "connection limit reached; a connection was answered 503");
  error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(kBusyAnswer, sizeof kBusyAnswer - 1), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void HttpServer::State::read_request(const ConnectionPtr& connection) {
  connection->timer.expires_after(kReadTimeout);
  connection->timer.async_wait([connection](const error_code& error) {
    if (error) return;
    error_code ignored;
    connection->socket.close(ignored);
  });
  http::async_read_header(connection->socket, connection->buffer, connection->parser,
                          [this, connection](const error_code& error, std::size_t) { on_head_read(connection, error); });
}

void HttpServer::State::on_head_read(const ConnectionPtr& connection, const error_code& error) {
  if (error || connection->parser.is_done()) {
    on_request_read(connection, error);
    return;
  }
  auto read_body = [this, connection] {
    http::async_read(connection->socket, connection->buffer, connection->parser,
                     [this, connection](const error_code& error, std::size_t) { on_request_read(connection, error); });
  };
  if (!beast::iequals(connection->parser.get()[http::field::expect], "100-continue")) {
    read_body();
    return;
  }
  auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
  http::async_write(connection->socket, *go_on, [this, connection, go_on, read_body](const error_code& error, std::size_t) {
    if (error)
      on_request_read(connection, error);
    else
      read_body();
  });
}

void HttpServer::State::on_request_read(const ConnectionPtr& connection, const error_code& error) {
  connection->timer.cancel();
  if (error == http::error::header_limit) {
    refuse_request(connection, http::status::request_header_fields_too_large, "Request Header Fields Too Large");
  } else if (error == http::error::body_limit) {
    refuse_request(connection, http::status::payload_too_large, "Payload Too Large");
  } else if (error && error.category() == http::make_error_code(http::error::bad_method).category() &&
             error != http::error::end_of_stream && error != http::error::partial_message) {
    refuse_request(connection, http::status::bad_request, "Bad Request");
  } else if (error == asio::error::operation_aborted) {
    error_code ignored;
    connection->socket.close(ignored);  // the server stops
  } else if (error) {
    close_gracefully(connection);  // a client that went away gets nothing
  } else {
    const std::string method(connection->parser.get().method_string());
    const std::string command = ascii_upper_case(method);
    if (command != "GET" && command != "POST" && command != "HEAD") {
      refuse_request(connection, http::status::not_implemented, "Not Implemented");
    } else if (!workers.submit([this, connection] { answer(connection); })) {
      close_gracefully(connection);  // the server is stopping
    }
  }
}

// The layer's own answers (refusals, unknown methods): a short page with the status's reason.
void HttpServer::State::refuse_request(const ConnectionPtr& connection, http::status status,
                                       const std::string& reason) {
  auto response = std::make_shared<http::response<http::string_body>>(status, 11);
  response->set(http::field::content_type, "text/html");
  response->set(http::field::connection, "close");
  response->body() = page(reason);
  response->prepare_payload();
  connection->timer.expires_after(kWriteTimeout);
  connection->timer.async_wait([connection](const error_code& error) {
    if (error) return;
    error_code ignored;
    connection->socket.close(ignored);
  });
  http::async_write(connection->socket, *response, [this, connection, response](const error_code&, std::size_t) {
    connection->timer.cancel();
    close_gracefully(connection);
  });
}

// Reads what the client still sends for a short while before the close, so that unread request bytes
// do not turn the close into a reset that destroys the answer before the client has read it.
void HttpServer::State::close_gracefully(const ConnectionPtr& connection) {
  error_code ignored;
  if (!connection->socket.is_open()) return;
  connection->socket.shutdown(tcp::socket::shutdown_send, ignored);
  connection->timer.expires_after(kLingerTimeout);
  connection->timer.async_wait([connection](const error_code& error) {
    if (error) return;
    error_code ignored;
    connection->socket.close(ignored);
  });
  struct Drain {
    ConnectionPtr connection;
    void operator()(const error_code& error, std::size_t) const {
      if (error) {
        error_code ignored;
        connection->timer.cancel();
        connection->socket.close(ignored);
        return;
      }
      connection->socket.async_read_some(asio::buffer(connection->sink), *this);
    }
  };
  connection->socket.async_read_some(asio::buffer(connection->sink), Drain{connection});
}

void HttpServer::State::answer(const ConnectionPtr& connection) {
  const http::request<http::string_body>& message = connection->parser.get();
  HttpRequest request = detail::build_request(connection->remote_ip, message);
  const bool session_started = find_or_start_session(message, request);
  // The handler is promised a session; without one it is not called.
  HttpResponse response =
      request.session_id.empty() ? server_error("No session can be started: the system gives no random bytes")
                                 : call_handler(request);
  const std::uint64_t length = open_served_file(response);
  // An ended session is gone before its answer leaves: the browser's next request must not find it.
  if (response.end_session) finish_session(request, response);
  write_response(connection, request, response, session_started, length);
  response.served_file_handle.reset();  // closed before after_sent, which may delete the file
  if (!response.end_session) finish_session(request, response);
  try {
    if (response.after_sent) response.after_sent();
  } catch (...) {
    // The program's own clean-up; the connection still closes in order.
  }
  asio::post(connection->socket.get_executor(), [this, connection] { close_gracefully(connection); });
}

}  // namespace tarvel::platform

namespace tarvel::platform::detail {
namespace {

HttpRequest build_request(const std::string& remote_ip, const http::request<http::string_body>& message) {
  HttpRequest request;
  request.command = ascii_upper_case(std::string(message.method_string()));
  const std::string target(message.target());
  request.raw_command = std::string(message.method_string()) + " " + target + " HTTP/" +
                        std::to_string(message.version() / 10) + "." + std::to_string(message.version() % 10);
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.remote_ip = remote_ip;

  // Absolute-form targets ("http://host/path") carry the path after the authority.
  std::string path_and_query = target;
  const std::size_t scheme = path_and_query.find("://");
  if (scheme != std::string::npos && path_and_query.find('/') > scheme) {
    const std::size_t path_start = path_and_query.find('/', scheme + 3);
    path_and_query = path_start == std::string::npos ? "/" : path_and_query.substr(path_start);
  }
  const std::size_t question = path_and_query.find('?');
  const std::string query = question == std::string::npos ? std::string() : path_and_query.substr(question + 1);
  request.document = percent_decode(path_and_query.substr(0, question), false);
  request.query = query;
  request.unparsed_params = query;
  std::string content_type = ascii_lower_case(std::string(message[http::field::content_type]));
  content_type = trim(content_type.substr(0, content_type.find(';')));
  if (request.command == "POST" && content_type == "application/x-www-form-urlencoded") {
    request.unparsed_params = message.body();
    if (!query.empty()) request.unparsed_params += "\r\n" + query;
  }
  request.params = decode_params(request.unparsed_params);
  return request;
}

}  // namespace

bool request_from_bytes(std::string_view bytes, const std::string& remote_ip, HttpRequest& request) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeadLimit);
  parser.body_limit(kBodyLimit);
  parser.eager(true);
  error_code error;
  std::size_t used = 0;
  while (!error && !parser.is_done() && used < bytes.size())
    used += parser.put(asio::buffer(bytes.data() + used, bytes.size() - used), error);
  if (!error && !parser.is_done()) parser.put_eof(error);
  if (error || !parser.is_done()) return false;
  const std::string command = ascii_upper_case(std::string(parser.get().method_string()));
  if (command != "GET" && command != "POST" && command != "HEAD") return false;
  request = build_request(remote_ip, parser.get());
  return true;
}

}  // namespace tarvel::platform::detail

namespace tarvel::platform {

// The first cookie value that names a session started from this address, or a new session; true
// when it is new. The request's session stays empty when a new one was needed and none could be made.
bool HttpServer::State::find_or_start_session(const http::request<http::string_body>& message,
                                              HttpRequest& request) {
  std::vector<std::string> offered;
  const auto cookie_fields = message.equal_range(http::field::cookie);
  for (auto field = cookie_fields.first; field != cookie_fields.second; ++field) {
    const std::string cookies(field->value());
    std::size_t pos = 0;
    while (pos <= cookies.size()) {
      std::size_t end = cookies.find(';', pos);
      if (end == std::string::npos) end = cookies.size();
      const std::string item = trim(cookies.substr(pos, end - pos));
      const std::size_t equals = item.find('=');
      if (equals != std::string::npos && trim(item.substr(0, equals)) == kSessionCookie)
        offered.push_back(trim(item.substr(equals + 1)));
      pos = end + 1;
    }
  }
  if (!offered.empty()) {
    std::lock_guard<std::mutex> lock(session_mutex);
    const auto now = std::chrono::steady_clock::now();
    for (const std::string& id : offered) {
      if (sessions.find(id, request.remote_ip, now)) {
        request.session_id = id;
        request.session_remote_host = request.remote_ip;
        return false;
      }
    }
  }
  // The random bits come from the system outside the lock, which every request takes.
  std::vector<std::string> ended;
  bool started = false;
  while (!started) {
    const std::string id = new_session_id();
    if (id.empty()) break;
    std::lock_guard<std::mutex> lock(session_mutex);
    if (sessions.contains(id)) continue;
    sessions.add(id, request.remote_ip, std::chrono::steady_clock::now(), ended);
    request.session_id = id;
    request.session_remote_host = request.remote_ip;
    started = true;
  }
  // No identifier that cannot be guessed: no session.
  end_sessions(std::move(ended));
  return started;
}

// The one place where an error that leaves the handler becomes an answer: status 500 with its
// message, HTML-escaped, as the whole body; what the handler had put into the response is dropped.
HttpResponse HttpServer::State::call_handler(const HttpRequest& request) {
  Handler handler_copy;
  {
    std::lock_guard<std::mutex> lock(session_mutex);
    handler_copy = handler;
  }
  HttpResponse response;
  std::string failure;
  try {
    if (handler_copy) handler_copy(request, response);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "Unknown error";
  }
  if (!failure.empty()) response = server_error(failure);
  return response;
}

// Opens the response's served file, if it names one, and gives the length of the body. A file that is
// not there is answered with 404, one that cannot be opened with 500.
std::uint64_t HttpServer::State::open_served_file(HttpResponse& response) const {
  if (!response.served_file_handle) {
    if (response.served_file.empty()) return response.content_text.size();
    auto file = std::make_shared<OpenFile>();
    if (!file->open(response.served_file, FileAccess::read, FileShare::read)) {
      response.served_file_handle = std::move(file);
    } else if (file_exists(response.served_file)) {
      response = server_error("Cannot open file " + response.served_file);
      return response.content_text.size();
    } else {
      response.status = 404;
      response.content_type = "text/html";
      response.content_text = page("Not Found");
      response.served_file.clear();
      return response.content_text.size();
    }
  }
  OpenFile& file = *response.served_file_handle;
  std::error_code failed;
  const std::int64_t size = file.size(failed);
  const std::int64_t position = file.seek(0, 1, failed);
  if (size < 0 || position < 0) {
    response = server_error("Cannot read the size of file " + response.served_file);
    return response.content_text.size();
  }
  return static_cast<std::uint64_t>(size > position ? size - position : 0);
}

void HttpServer::State::write_response(const ConnectionPtr& connection, const HttpRequest& request,
                                       const HttpResponse& response, bool session_started, std::uint64_t length) {
  http::response<http::empty_body> head;
  head.version(11);
  head.keep_alive(false);
  head.set(http::field::connection, "close");
  head.result(static_cast<unsigned>(response.status));
  if (!response.content_type.empty()) head.set(http::field::content_type, response.content_type);
  for (const auto& field : response.headers) {
    const std::string name = ascii_lower_case(field.first);
    if (name == "content-length" || name == "connection" || name == "transfer-encoding") continue;
    if (name == "content-type")
      head.set(http::field::content_type, field.second);
    else
      head.insert(field.first, field.second);
  }
  if (session_started)
    head.insert(http::field::set_cookie, std::string(kSessionCookie) + "=" + request.session_id + "; Path=/");
  head.content_length(length);

  std::ostringstream head_text;
  head_text << head.base();
  const std::string head_bytes = head_text.str();
  const bool text_body = request.command != "HEAD" && !response.served_file_handle;
  error_code error = send(connection, {asio::buffer(head_bytes), asio::buffer(text_body ? response.content_text : std::string())});
  if (error || request.command == "HEAD" || !response.served_file_handle) return;
  // One piece at a time: a file of any size costs the memory of one piece.
  std::vector<char> chunk(kFileChunk);
  std::uint64_t left = length;
  std::error_code read_failure;
  while (!error && left > 0) {
    const std::int64_t read = response.served_file_handle->read(
        chunk.data(), static_cast<std::int64_t>(std::min<std::uint64_t>(left, chunk.size())), read_failure);
    if (read <= 0) break;  // a read failure: the client sees a short body
    const std::size_t got = static_cast<std::size_t>(read);
    left -= got;
    error = send(connection, {asio::buffer(chunk.data(), got), asio::const_buffer()});
  }
}

// What the system takes at once is written from this worker, which alone uses the socket meanwhile;
// the rest, for a client that reads slowly, through the I/O thread and its time-out.
error_code HttpServer::State::send(const ConnectionPtr& connection, std::array<asio::const_buffer, 2> pieces) {
  beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(pieces);
  error_code error;
  connection->socket.non_blocking(true, error);
  while (!error && beast::buffer_bytes(rest) > 0) rest.consume(connection->socket.write_some(rest, error));
  if (error != asio::error::would_block && error != asio::error::try_again) return error;
  return io_step(connection, kWriteTimeout, [&](auto done) { asio::async_write(connection->socket, rest, std::move(done)); });
}

// The session ends with this answer when the handler asked for it; otherwise its idle time starts
// again now that the answer is out.
void HttpServer::State::finish_session(const HttpRequest& request, const HttpResponse& response) {
  std::vector<std::string> ended;
  {
    std::lock_guard<std::mutex> lock(session_mutex);
    if (response.end_session) {
      if (sessions.erase(request.session_id)) ended.push_back(request.session_id);
    } else {
      sessions.touch(request.session_id, std::chrono::steady_clock::now());
    }
  }
  end_sessions(std::move(ended));
}

void HttpServer::State::clean_sessions() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!cleaner_stop) {
    cleaner_wake.wait_for(lock, std::chrono::seconds(1), [this] { return cleaner_stop; });
    if (cleaner_stop) break;
    const std::chrono::milliseconds timeout = session_timeout;
    lock.unlock();
    std::vector<std::string> expired;
    {
      std::lock_guard<std::mutex> hold(session_mutex);
      sessions.expire(std::chrono::steady_clock::now(), timeout, expired);
    }
    end_sessions(std::move(expired));
    lock.lock();
  }
}

void HttpServer::State::end_sessions(std::vector<std::string> ids) {
  if (ids.empty()) return;
  SessionEnded callback;
  {
    std::lock_guard<std::mutex> lock(session_mutex);
    callback = session_ended;
  }
  if (!callback) return;
  for (const std::string& id : ids) {
    try {
      callback(id);
    } catch (...) {
      // The callback is the program's: what it throws stays with it, and the other sessions still end.
    }
  }
}

namespace {

std::error_code open_and_bind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool shared) {
  error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (error) return layer_code(error);
  if (const std::error_code prepared = detail::prepare_listen_socket(acceptor.native_handle(), shared)) return prepared;
  acceptor.bind(endpoint, error);
  return error ? layer_code(error) : std::error_code();
}

}  // namespace

std::error_code HttpServer::State::listen(std::vector<std::unique_ptr<asio::io_context>>& contexts,
                                          const tcp::endpoint& endpoint, std::vector<std::unique_ptr<Listener>>& opened,
                                          std::uint16_t& bound) {
  const std::size_t count = detail::listening_sockets(contexts.size());
  if (count > 1 && endpoint.port() != 0) {
    // Sockets that share a port would share it with another program's that allows it too: one that
    // shares nothing is bound first, so a port that is listened on already fails the start.
    tcp::acceptor probe(*contexts.front());
    if (const std::error_code failed = open_and_bind(probe, endpoint, false)) return failed;
  }
  tcp::endpoint at = endpoint;
  for (std::size_t i = 0; i < count; ++i) {
    auto listener = std::make_unique<Listener>();
    listener->index = listener->target = i;
    listener->acceptor = std::make_unique<tcp::acceptor>(*contexts[i]);
    listener->retry_timer = std::make_unique<asio::steady_timer>(*contexts[i]);
    tcp::acceptor& acceptor = *listener->acceptor;
    if (const std::error_code failed = open_and_bind(acceptor, at, count > 1)) return failed;
    error_code error;
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error && i == 0) at.port(bound = acceptor.local_endpoint(error).port());  // the others take the same
    if (error) return layer_code(error);
    opened.push_back(std::move(listener));
  }
  return {};
}

// Ends the I/O threads and drops their objects; every connection is gone by then.
void HttpServer::State::shut_down_io() {
  io_work.clear();
  for (auto& context : io) context->stop();
  for (std::thread& thread : io_threads)
    if (thread.joinable()) thread.join();
  io_threads.clear();
  listeners.clear();
  io.clear();
}

HttpServer::HttpServer() : state_(std::make_unique<State>()) {}

HttpServer::~HttpServer() {
  try {
    stop();
  } catch (...) {
    // A destructor must not throw; stop() only throws when misused from the handler.
  }
}

void HttpServer::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->session_mutex);
  state_->handler = std::move(handler);
}

void HttpServer::set_session_ended(SessionEnded callback) {
  std::lock_guard<std::mutex> lock(state_->session_mutex);
  state_->session_ended = std::move(callback);
}

void HttpServer::set_default_port(std::uint16_t port) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->default_port = port;
}

std::uint16_t HttpServer::default_port() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->default_port;
}

void HttpServer::set_bind_address(const std::string& address) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->bind_address = address;
}

void HttpServer::set_session_timeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->session_timeout = timeout;
}

void HttpServer::set_session_limit(std::size_t limit) {
  std::lock_guard<std::mutex> lock(state_->session_mutex);
  state_->sessions.set_limit(limit);
}

void HttpServer::set_connection_limit(std::size_t limit) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->connection_limit = limit;
}

void HttpServer::set_worker_count(std::size_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->worker_count = count;
}

std::error_code HttpServer::start() {
  State& s = *state_;
  std::lock_guard<std::mutex> life(s.lifecycle);
  std::string address;
  std::uint16_t port;
  std::size_t connection_limit, worker_count;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.active) return {};
    port = s.default_port;
    if (s.bind_address) {
      address = *s.bind_address;
    } else {
      const char* from_environment = std::getenv("TARVEL_HTTP_BIND");
      address = from_environment && *from_environment ? from_environment : "0.0.0.0";
    }
    connection_limit = s.connection_limit;
    worker_count = s.worker_count != 0 ? s.worker_count : default_worker_count();
  }
  if (connection_limit == 0) {
    // Each connection takes a descriptor; the rest of the program keeps a quarter of them (64 at most).
    const std::size_t budget = detail::descriptor_budget();
    connection_limit = std::min(kDefaultConnectionLimit, budget - std::min<std::size_t>(budget / 4, 64));
  }

  try {
    std::vector<std::unique_ptr<asio::io_context>> io;
    for (std::size_t i = default_io_thread_count(); i > 0; --i) io.push_back(std::make_unique<asio::io_context>(1));
    error_code error;
    const asio::ip::address ip = asio::ip::make_address(address, error);
    if (error) return SystemError::invalid_parameter;
    std::vector<std::unique_ptr<State::Listener>> listeners;
    std::uint16_t bound = 0;
    if (const std::error_code failed = s.listen(io, tcp::endpoint(ip, port), listeners, bound)) return failed;

    if (s.workers.start(worker_count, [&s] { serving_server = &s; }) == 0) {
      s.workers.join();
      return SystemError::not_enough_memory;
    }
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.cleaner_stop = false;
      s.stopping = false;
      s.open_limit = std::max<std::size_t>(connection_limit, 1);
    }
    s.io = std::move(io);
    for (auto& context : s.io) s.io_work.push_back(asio::make_work_guard(*context));
    s.listeners = std::move(listeners);
    try {
      s.cleaner = std::thread([&s] {
        for (;;) {
          try {
            s.clean_sessions();  // returns when the server stops
            return;
          } catch (...) {
            // Nothing may end the program from here; the next round tries again.
          }
        }
      });
      for (auto& listener : s.listeners) s.accept_next(*listener);
      for (std::size_t i = 0; i < s.io.size(); ++i) s.io_threads.emplace_back([&s, i] { s.run_io(i); });
    } catch (...) {
      // Nothing listens yet: what started ends, and the server stays stopped.
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.cleaner_stop = true;
      }
      s.cleaner_wake.notify_all();
      if (s.cleaner.joinable()) s.cleaner.join();
      s.workers.begin_stop();
      s.workers.join();
      s.shut_down_io();
      throw;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.active = true;
    s.bound_port = bound;
    return {};
  } catch (const std::system_error& failure) {
    return layer_code(failure.code());
  } catch (const std::bad_alloc&) {
    return SystemError::not_enough_memory;
  }
}

void HttpServer::stop() {
  State& s = *state_;
  if (serving_server == &s) throw std::logic_error("HTTP server: stop() called from its own handler");
  std::lock_guard<std::mutex> life(s.lifecycle);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.active) return;
    s.stopping = true;
  }

  // No new connections, and every open one is shut: what waits on the network fails at once. A
  // request that a worker has not begun is dropped; one that runs goes on to its end, its writes
  // failing.
  s.workers.begin_stop();
  for (std::size_t index = 0; index < s.io.size(); ++index) {
    asio::post(*s.io[index], [&s, index] {
      error_code ignored;
      if (index < s.listeners.size()) {
        s.listeners[index]->retry_timer->cancel();
        s.listeners[index]->acceptor->close(ignored);
      }
      std::lock_guard<std::mutex> lock(s.mutex);
      // Shut, not closed: a worker may be writing on one from its own thread; its write fails now.
      // What waits on this thread is cancelled (Win32 completes no read on a shut socket).
      for (Connection* connection : s.connections) {
        if (connection->io_index != index) continue;
        connection->timer.cancel();
        connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
        connection->socket.cancel(ignored);
      }
    });
  }
  // A handler may be blocked sending to a window of this thread.
  while (!s.workers.wait_idle(std::chrono::milliseconds(20))) process_sent_messages();
  s.workers.join();
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.connections.empty() && s.placing == 0; });
    s.cleaner_stop = true;
  }
  s.cleaner_wake.notify_all();
  s.cleaner.join();
  s.shut_down_io();

  std::vector<std::string> ended;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    std::lock_guard<std::mutex> hold(s.session_mutex);
    s.sessions.clear(ended);
    s.active = false;
    s.stopping = false;
    s.bound_port = 0;
  }
  s.end_sessions(std::move(ended));
}

bool HttpServer::active() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->active;
}

std::uint16_t HttpServer::bound_port() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->bound_port;
}

std::size_t HttpServer::session_count() const {
  std::lock_guard<std::mutex> lock(state_->session_mutex);
  return state_->sessions.size();
}

std::size_t HttpServer::open_connections() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->connections.size();
}

std::size_t HttpServer::connection_limit() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->open_limit;
}

HttpServer::Counters HttpServer::counters() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->counters;
}

}  // namespace tarvel::platform
