#include "http_answers.h"

#include <sstream>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

#include "http_connections.h"
#include "http_requests.h"
#include "http_server_state.h"
#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/random_bytes.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform::detail {
namespace http = boost::beast::http;

namespace {

std::string page(const std::string& text) { return "<html><body><h1>" + text + "</h1></body></html>"; }

// The server's own pages declare their character set as the program's pages do: an error's message may
// name a file.
std::string page_type() { return "text/html; charset=" + ansi_charset(); }

HttpResponse server_error(const std::string& message) {
  HttpResponse response;
  response.status = 500;
  response.content_type = page_type();
  response.content_text = html_escape(message);
  return response;
}

// 128 random bits from the system as 32 hexadecimal digits; empty when the system has none to give.
std::string new_session_id() {
  unsigned char bytes[16];
  if (random_bytes(bytes, sizeof bytes)) return {};
  std::string id;
  for (unsigned char byte : bytes) {
    id += hex_digit(byte >> 4);
    id += hex_digit(byte);
  }
  return id;
}

// The program's record of a session that starts with this request; none when the program makes none
// or fails to. The program's code, so outside the table's lock.
HttpSessions::Record start_record(const HttpServer::State& server, const HttpRequest& request) {
  if (!server.run_session_start) return nullptr;
  try {
    return server.run_session_start(request);
  } catch (...) {
    // The handler then finds the session without a record, as a program without any.
    static RareNote failures;
    failures.note_failure("HTTP server: the start of a session's record");
    return nullptr;
  }
}

// A new session for the request, with its record; false, the request's session empty, when none could
// be made.
bool start_session(HttpServer::State& server, HttpRequest& request) {
  // The random bits come from the system outside the table's lock, which every request takes.
  for (;;) {
    const std::string id = new_session_id();
    if (id.empty()) {  // no identifier that cannot be guessed: no session
      request.session_id.clear();
      request.session.reset();
      return false;
    }
    request.session_id = id;
    request.session_remote_host = request.remote_ip;
    request.session = start_record(server, request);
    if (server.sessions.add(id, request.remote_ip, std::chrono::steady_clock::now(), request.session))
      return true;
  }
}

// The first cookie value that names a session started from this address, or a new session; true
// when it is new. The request's session stays empty when a new one was needed and none could be made.
bool find_or_start_session(HttpServer::State& server, const RequestMessage& message, HttpRequest& request) {
  const auto now = std::chrono::steady_clock::now();
  for (const std::string& id : offered_session_ids(message)) {
    if (server.sessions.find(id, request.remote_ip, now, &request.session)) {
      request.session_id = id;
      request.session_remote_host = request.remote_ip;
      return false;
    }
  }
  return start_session(server, request);
}

// The one place where an error that leaves the handler becomes an answer: status 500 with its
// message, HTML-escaped, as the whole body; what the handler had put into the response is dropped.
HttpResponse call_handler(const HttpServer::State& server, const HttpRequest& request) {
  HttpResponse response;
  std::string failure;
  try {
    if (server.run_handler) server.run_handler(request, response);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "Unknown error";
  }
  if (!failure.empty()) response = server_error(failure);
  return response;
}

// Whether the session is to be kept before others, as its record says now that its request has been
// handled: also when the handler failed, what the request did to the session counts.
bool held_by_record(const HttpRequest& request) {
  if (!request.session) return false;
  try {
    return request.session->held();
  } catch (...) {
    static RareNote failures;
    failures.note_failure("HTTP server: a session's record");
    return false;
  }
}

// Opens the response's served file, if it names one, and gives the length of the body. A file that is
// not there is answered with 404, one that cannot be opened with 500.
std::uint64_t open_served_file(HttpResponse& response) {
  if (!response.served_file_handle) {
    if (response.served_file.empty()) return response.content_text.size();
    auto file = std::make_shared<OpenFile>();
    if (!file->open(response.served_file, FileAccess::read, FileShare::read_delete)) {
      response.served_file_handle = std::move(file);
    } else if (file_exists(response.served_file)) {
      response = server_error("Cannot open file " + response.served_file);
      return response.content_text.size();
    } else {
      response.status = 404;
      response.content_type = page_type();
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

// The program's after_sent from the handler's return on: it runs once, told false, unless the answer
// that carries it is handed to the connection (which runs it when the answer ends). So an answer that
// the layer replaces (its served file missing, or its size unknown) or that an exception ends before
// it goes out still ends, and whatever the program holds for it is let go.
class AnswerEnd {
 public:
  explicit AnswerEnd(std::function<void(bool whole)>& after_sent) : after_sent_(std::move(after_sent)) {
    after_sent = nullptr;
  }
  ~AnswerEnd() { cut_short(); }
  AnswerEnd(const AnswerEnd&) = delete;
  AnswerEnd& operator=(const AnswerEnd&) = delete;

  // Nothing of the handler's answer goes out.
  void cut_short() {
    std::function<void(bool whole)> ending = take();
    try {
      if (ending) ending(false);
    } catch (...) {
      // The program's own clean-up, as finish_answer treats it: the request still ends in order.
      static RareNote failures;
      failures.note_failure("HTTP server: a cut-short answer's clean-up");
    }
  }
  // For the answer being handed over.
  std::function<void(bool whole)> take() {
    std::function<void(bool whole)> taken = std::move(after_sent_);
    after_sent_ = nullptr;
    return taken;
  }

 private:
  std::function<void(bool whole)> after_sent_;
};

std::string answer_head(const HttpResponse& response, const std::string& new_session, std::uint64_t length) {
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
  if (!new_session.empty()) head.insert(http::field::set_cookie, std::string(kSessionCookie) + "=" + new_session + "; Path=/; HttpOnly; SameSite=Lax");
  head.content_length(length);
  std::ostringstream text;
  text << head.base();
  return text.str();
}

}  // namespace

Answer server_answer(unsigned status, const std::string& reason, bool head_only) {
  HttpResponse response;
  response.status = static_cast<int>(status);
  response.content_type = page_type();
  Answer answer;
  const std::string body = page(reason);
  answer.head = answer_head(response, {}, body.size());
  if (!head_only) answer.body = body;
  return answer;
}

void answer_request(HttpServer::State& server, const std::shared_ptr<Connection>& connection) {
  const RequestMessage& message = connection->message();
  HttpRequest request;
  if (!build_request(connection->remote_ip(), message, request)) {
    connection->hand_over(server_answer(400, "Bad Request", request.command == "HEAD"));
    return;
  }
  bool session_started = find_or_start_session(server, message, request);
  // The handler is promised a session; without one it is not called.
  HttpResponse response = request.session_id.empty()
                              ? server_error("No session can be started: the system gives no random bytes")
                              : call_handler(server, request);
  AnswerEnd end(response.after_sent);
  if (response.renew_session && !response.end_session && !request.session_id.empty()) {
    // The old identifier is forgotten before the answer leaves; its record is let go as the new one
    // takes its place, outside the table's lock.
    server.sessions.erase(request.session_id);
    session_started = start_session(server, request);
  }
  const bool serves_file = response.served_file_handle || !response.served_file.empty();
  const std::uint64_t length = open_served_file(response);
  if (serves_file && !response.served_file_handle) end.cut_short();  // the layer's page took its place

  Answer answer;
  answer.head = answer_head(response, session_started ? request.session_id : std::string(), length);
  if (request.command != "HEAD") {
    if (response.served_file_handle) {
      answer.file = std::move(response.served_file_handle);
      answer.file_left = length;
    } else {
      answer.body = std::move(response.content_text);
    }
  }
  response.served_file_handle.reset();  // HEAD: closed now, before after_sent may delete the file
  if (!request.session_id.empty()) {
    if (response.end_session) {
      // Gone before its answer leaves: the browser's next request must not find it.
      server.sessions.erase(request.session_id);
    } else {
      server.sessions.set_held(request.session_id, held_by_record(request), std::chrono::steady_clock::now());
      answer.touch_session = request.session_id;
    }
  }
  answer.after_sent = end.take();
  connection->hand_over(std::move(answer));
}

}  // namespace tarvel::platform::detail
