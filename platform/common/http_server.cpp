#include "tarvel/platform/http_server.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "listen_socket.h"
#include "native_errors.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/random_bytes.h"
#include "tarvel/platform/text.h"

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


struct Session {
  std::string remote_host;
  std::chrono::steady_clock::time_point last_access;
};

// The server thread whose handler is running, so that stop() called from there can refuse.
thread_local const void* serving_server = nullptr;

}  // namespace

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& field : headers)
    if (same_text_ignoring_case(field.first, name)) return field.second;
  return {};
}

// One accepted connection: its own I/O context, run only by its own thread, so that every step can
// carry a time-out and stop() can shut it down by posting to that context.
struct Connection {
  asio::io_context io;
  tcp::socket socket{io};
  std::thread thread;
  bool finished = false;  // guarded by the server's mutex
};

struct HttpServer::State {
  // Serialises start and stop; held while stop waits, never by the server's own threads.
  std::mutex lifecycle;

  mutable std::mutex mutex;  // guards everything below
  std::condition_variable changed;
  Handler handler;
  SessionEnded session_ended;
  std::uint16_t default_port = kPortUntilSet;
  std::optional<std::string> bind_address;
  std::chrono::milliseconds session_timeout = kDefaultSessionTimeout;
  bool active = false;
  std::uint16_t bound_port = 0;
  std::map<std::string, Session> sessions;
  std::list<std::unique_ptr<Connection>> connections;
  bool cleaner_stop = false;

  // Owned by start and stop (under lifecycle) and by the listener thread in between.
  std::unique_ptr<asio::io_context> listener_io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> retry_timer;
  std::thread listener;
  std::thread cleaner;

  void listen();
  void accept_next();
  void on_accepted(std::unique_ptr<Connection> connection, const error_code& error);
  void start_connection(std::unique_ptr<Connection> connection);
  void reap_finished_connections();
  void serve(Connection& connection);
  void linger_and_close(Connection& connection);
  error_code write_status_page(Connection& connection, http::status status, const std::string& reason);

  // The steps of one answer, in their order.
  void answer(Connection& connection, const http::request<http::string_body>& message);
  HttpRequest build_request(Connection& connection, const http::request<http::string_body>& message) const;
  bool find_or_start_session(const http::request<http::string_body>& message, HttpRequest& request);
  HttpResponse call_handler(const HttpRequest& request);
  std::uint64_t open_served_file(HttpResponse& response) const;
  void write_response(Connection& connection, const HttpRequest& request, const HttpResponse& response,
                      bool session_started, std::uint64_t length);
  void finish_session(const HttpRequest& request, const HttpResponse& response);

  void clean_sessions();
  void end_sessions(std::vector<std::string> ids);

  // Runs the connection's context until the operation started by `start` completes or the time runs
  // out (the socket is then closed, which fails the operation). Returns the operation's error.
  template <class Start>
  error_code run_step(Connection& connection, std::chrono::steady_clock::duration timeout, Start start) {
    std::optional<error_code> result;
    start([&result](const error_code& error, std::size_t) { result = error; });
    connection.io.restart();
    connection.io.run_for(timeout);
    if (!result) {
      error_code ignored;
      connection.socket.close(ignored);
      connection.io.restart();
      connection.io.run();
      if (!result) result = asio::error::timed_out;
    }
    return *result;
  }
};

void HttpServer::State::accept_next() {
  auto connection = std::make_unique<Connection>();
  Connection& target = *connection;
  acceptor->async_accept(target.socket, [this, connection = std::move(connection)](const error_code& error) mutable {
    on_accepted(std::move(connection), error);
  });
}

void HttpServer::State::on_accepted(std::unique_ptr<Connection> connection, const error_code& error) {
  if (error == asio::error::operation_aborted || !acceptor->is_open()) return;
  reap_finished_connections();
  if (error) {
    // Out of descriptors or a connection reset before it was accepted: try again shortly rather
    // than spin.
    retry_timer->expires_after(std::chrono::milliseconds(100));
    retry_timer->async_wait([this](const error_code& wait_error) {
      if (!wait_error) accept_next();
    });
    return;
  }
  try {
    start_connection(std::move(connection));
  } catch (...) {
    // No thread for it (the system is out of them): this client goes unanswered, the next is taken.
  }
  accept_next();
}

void HttpServer::State::start_connection(std::unique_ptr<Connection> connection) {
  Connection* raw = connection.get();
  {
    std::lock_guard<std::mutex> lock(mutex);
    connections.push_back(std::move(connection));
  }
  try {
    raw->thread = std::thread([this, raw] { serve(*raw); });
  } catch (...) {
    // A connection without a thread would never finish, and stop() would wait for it for ever.
    std::lock_guard<std::mutex> lock(mutex);
    connections.remove_if([raw](const std::unique_ptr<Connection>& each) { return each.get() == raw; });
    throw;
  }
}

void HttpServer::State::reap_finished_connections() {
  std::list<std::unique_ptr<Connection>> done;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
      // The thread member is assigned on the listener thread, which is this one, so it is set here.
      if ((*it)->finished && (*it)->thread.joinable()) {
        done.splice(done.end(), connections, it++);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : done) connection->thread.join();
}

void HttpServer::State::listen() {
  // What a handler of the listener's context throws must not end the program: the listener goes on.
  for (;;) {
    try {
      listener_io->run();
      return;
    } catch (...) {
    }
  }
}

void HttpServer::State::serve(Connection& connection) {
  try {
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeadLimit);
    parser.body_limit(kBodyLimit);
    error_code error = run_step(connection, kReadTimeout, [&](auto done) {
      http::async_read_header(connection.socket, buffer, parser, std::move(done));
    });
    if (!error && !parser.is_done()) {
      if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, 11};
        error = run_step(connection, kWriteTimeout, [&](auto done) {
          http::async_write(connection.socket, go_on, std::move(done));
        });
      }
      if (!error) {
        error = run_step(connection, kReadTimeout, [&](auto done) {
          http::async_read(connection.socket, buffer, parser, std::move(done));
        });
      }
    }

    if (error == http::error::header_limit)
      write_status_page(connection, http::status::request_header_fields_too_large, "Request Header Fields Too Large");
    else if (error == http::error::body_limit)
      write_status_page(connection, http::status::payload_too_large, "Payload Too Large");
    else if (error && error.category() == http::make_error_code(http::error::bad_method).category() &&
             error != http::error::end_of_stream && error != http::error::partial_message)
      write_status_page(connection, http::status::bad_request, "Bad Request");  // a client that went away gets nothing
    else if (!error)
      answer(connection, parser.get());

    linger_and_close(connection);
  } catch (...) {
    // Nothing may end the program from a connection's thread; the client sees the connection close.
    error_code ignored;
    connection.socket.close(ignored);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    connection.finished = true;
  }
  changed.notify_all();
}

void HttpServer::State::linger_and_close(Connection& connection) {
  if (!connection.socket.is_open()) return;
  error_code ignored;
  connection.socket.shutdown(tcp::socket::shutdown_send, ignored);
  std::array<char, 4096> sink;
  std::function<void(const error_code&, std::size_t)> drain = [&](const error_code& read_error, std::size_t) {
    if (!read_error) connection.socket.async_read_some(asio::buffer(sink), drain);
  };
  connection.socket.async_read_some(asio::buffer(sink), drain);
  connection.io.restart();
  connection.io.run_for(kLingerTimeout);
  connection.socket.close(ignored);
  connection.io.restart();
  connection.io.run();
}

// The layer's own answers (refusals, unknown methods): a short page with the status's reason.
error_code HttpServer::State::write_status_page(Connection& connection, http::status status,
                                                const std::string& reason) {
  http::response<http::string_body> response{status, 11};
  response.set(http::field::content_type, "text/html");
  response.set(http::field::connection, "close");
  response.body() = page(reason);
  response.prepare_payload();
  return run_step(connection, kWriteTimeout, [&](auto done) {
    http::async_write(connection.socket, response, std::move(done));
  });
}

void HttpServer::State::answer(Connection& connection, const http::request<http::string_body>& message) {
  HttpRequest request = build_request(connection, message);
  if (request.command != "GET" && request.command != "POST" && request.command != "HEAD") {
    write_status_page(connection, http::status::not_implemented, "Not Implemented");
    return;
  }
  const bool session_started = find_or_start_session(message, request);
  // The handler is promised a session; without one it is not called.
  HttpResponse response =
      request.session_id.empty() ? server_error("No session can be started: the system gives no random bytes")
                                 : call_handler(request);
  const std::uint64_t length = open_served_file(response);
  write_response(connection, request, response, session_started, length);
  response.served_file_handle.reset();  // closed before after_sent, which may delete the file
  finish_session(request, response);
  if (response.after_sent) response.after_sent();
}

HttpRequest HttpServer::State::build_request(Connection& connection,
                                             const http::request<http::string_body>& message) const {
  HttpRequest request;
  request.command = ascii_upper_case(std::string(message.method_string()));
  const std::string target(message.target());
  request.raw_command = std::string(message.method_string()) + " " + target + " HTTP/" +
                        std::to_string(message.version() / 10) + "." + std::to_string(message.version() % 10);
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  error_code endpoint_error;
  const tcp::endpoint peer = connection.socket.remote_endpoint(endpoint_error);
  request.remote_ip = endpoint_error ? std::string() : peer.address().to_string();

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
  std::lock_guard<std::mutex> lock(mutex);
  for (const std::string& id : offered) {
    auto found = sessions.find(id);
    if (found != sessions.end() && found->second.remote_host == request.remote_ip) {
      found->second.last_access = std::chrono::steady_clock::now();
      request.session_id = id;
      request.session_remote_host = found->second.remote_host;
      return false;
    }
  }
  std::string id;
  do id = new_session_id();
  while (!id.empty() && sessions.count(id) != 0);
  if (id.empty()) return false;  // no identifier that cannot be guessed: no session
  sessions[id] = Session{request.remote_ip, std::chrono::steady_clock::now()};
  request.session_id = id;
  request.session_remote_host = request.remote_ip;
  return true;
}

// The one place where an error that leaves the handler becomes an answer: status 500 with its
// message, HTML-escaped, as the whole body; what the handler had put into the response is dropped.
HttpResponse HttpServer::State::call_handler(const HttpRequest& request) {
  Handler handler_copy;
  {
    std::lock_guard<std::mutex> lock(mutex);
    handler_copy = handler;
  }
  HttpResponse response;
  std::string failure;
  serving_server = this;
  try {
    if (handler_copy) handler_copy(request, response);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "Unknown error";
  }
  serving_server = nullptr;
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

void HttpServer::State::write_response(Connection& connection, const HttpRequest& request,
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

  http::response_serializer<http::empty_body> serializer{head};
  error_code error = run_step(connection, kWriteTimeout, [&](auto done) {
    http::async_write_header(connection.socket, serializer, std::move(done));
  });
  if (error || request.command == "HEAD") return;
  if (!response.served_file_handle) {
    run_step(connection, kWriteTimeout, [&](auto done) {
      asio::async_write(connection.socket, asio::buffer(response.content_text), std::move(done));
    });
    return;
  }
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
    error = run_step(connection, kWriteTimeout, [&](auto done) {
      asio::async_write(connection.socket, asio::buffer(chunk.data(), got), std::move(done));
    });
  }
}

// The session ends with this answer when the handler asked for it; otherwise its idle time starts
// again now that the answer is out.
void HttpServer::State::finish_session(const HttpRequest& request, const HttpResponse& response) {
  std::vector<std::string> ended;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = sessions.find(request.session_id);
    if (found != sessions.end()) {
      if (response.end_session) {
        sessions.erase(found);
        ended.push_back(request.session_id);
      } else {
        found->second.last_access = std::chrono::steady_clock::now();
      }
    }
  }
  end_sessions(std::move(ended));
}

void HttpServer::State::clean_sessions() {
  std::unique_lock<std::mutex> lock(mutex);
  while (!cleaner_stop) {
    changed.wait_for(lock, std::chrono::seconds(1), [this] { return cleaner_stop; });
    if (cleaner_stop) break;
    auto now = std::chrono::steady_clock::now();
    std::vector<std::string> expired;
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (now - it->second.last_access > session_timeout) {
        expired.push_back(it->first);
        it = sessions.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    end_sessions(std::move(expired));
    lock.lock();
  }
}

void HttpServer::State::end_sessions(std::vector<std::string> ids) {
  if (ids.empty()) return;
  SessionEnded callback;
  {
    std::lock_guard<std::mutex> lock(mutex);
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

HttpServer::HttpServer() : state_(std::make_unique<State>()) {}

HttpServer::~HttpServer() {
  try {
    stop();
  } catch (...) {
    // A destructor must not throw; stop() only throws when misused from the handler.
  }
}

void HttpServer::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->handler = std::move(handler);
}

void HttpServer::set_session_ended(SessionEnded callback) {
  std::lock_guard<std::mutex> lock(state_->mutex);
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

std::error_code HttpServer::start() {
  State& s = *state_;
  std::lock_guard<std::mutex> life(s.lifecycle);
  std::string address;
  std::uint16_t port;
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
  }

  auto io = std::make_unique<asio::io_context>();
  auto acceptor = std::make_unique<tcp::acceptor>(*io);
  error_code error;
  const asio::ip::address ip = asio::ip::make_address(address, error);
  if (error) return SystemError::invalid_parameter;
  const tcp::endpoint endpoint(ip, port);
  acceptor->open(endpoint.protocol(), error);
  if (error) return layer_code(error);
  if (const std::error_code prepared = detail::prepare_listen_socket(acceptor->native_handle())) return prepared;
  acceptor->bind(endpoint, error);
  if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
  std::uint16_t bound = 0;
  if (!error) bound = acceptor->local_endpoint(error).port();
  if (error) return layer_code(error);

  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.cleaner_stop = false;
  }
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
  } catch (const std::system_error& failure) {
    return layer_code(failure.code());
  }
  s.listener_io = std::move(io);
  s.acceptor = std::move(acceptor);
  s.retry_timer = std::make_unique<asio::steady_timer>(*s.listener_io);
  try {
    s.accept_next();
    s.listener = std::thread([&s] { s.listen(); });
  } catch (const std::system_error& failure) {
    // Nothing listens yet: the cleaner ends and the server stays stopped.
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.cleaner_stop = true;
    }
    s.changed.notify_all();
    s.cleaner.join();
    s.retry_timer.reset();
    s.acceptor.reset();
    s.listener_io.reset();
    return layer_code(failure.code());
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  s.active = true;
  s.bound_port = bound;
  return {};
}

void HttpServer::stop() {
  State& s = *state_;
  if (serving_server == &s) throw std::logic_error("HTTP server: stop() called from its own handler");
  std::lock_guard<std::mutex> life(s.lifecycle);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.active) return;
  }

  // No new connections: the listener thread ends, and only then are its objects dropped.
  s.listener_io->stop();
  s.listener.join();
  s.retry_timer.reset();
  s.acceptor.reset();
  s.listener_io.reset();

  std::unique_lock<std::mutex> lock(s.mutex);
  for (auto& connection : s.connections) {
    Connection* raw = connection.get();
    asio::post(raw->io, [raw] {
      error_code ignored;
      raw->socket.shutdown(tcp::socket::shutdown_both, ignored);
      raw->socket.close(ignored);
    });
  }
  auto all_finished = [&s] {
    return std::all_of(s.connections.begin(), s.connections.end(), [](const auto& c) { return c->finished; });
  };
  while (!all_finished()) {
    s.changed.wait_for(lock, std::chrono::milliseconds(20), all_finished);
    lock.unlock();
    // A handler may be blocked sending to a window of this thread.
    process_sent_messages();
    lock.lock();
  }
  std::list<std::unique_ptr<Connection>> done;
  done.swap(s.connections);
  s.cleaner_stop = true;
  lock.unlock();
  s.changed.notify_all();
  for (auto& connection : done) connection->thread.join();
  done.clear();
  s.cleaner.join();

  std::vector<std::string> ended;
  lock.lock();
  for (const auto& session : s.sessions) ended.push_back(session.first);
  s.sessions.clear();
  s.active = false;
  s.bound_port = 0;
  lock.unlock();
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
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->sessions.size();
}

}  // namespace tarvel::platform
