#pragma once
// The answer step: on a worker, the request is built from what was read, its session found or
// started, the handler called and its response made into an answer, which the worker hands to the
// connection's I/O thread as soon as the handler has returned. Also the server's own short answers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tarvel/platform/http_server.h"

namespace tarvel::platform {

class OpenFile;

namespace detail {
class Connection;

// A finished answer: what is written, and what is done once it is out.
struct Answer {
  std::string head;  // the status line and the header fields, with the blank line after them
  std::string body;  // the body when it is text
  // The body when it is a served file: `file_left` bytes from the file's position.
  std::shared_ptr<OpenFile> file;
  std::uint64_t file_left = 0;
  // Once the answer's end has come, the file closed: the session's idle time starts again, then the
  // program's after_sent runs, told whether the answer went out whole.
  std::string touch_session;
  std::function<void(bool whole)> after_sent;
};

// The server's own answer with that status: a short page that names its reason, Content-Length and
// "Connection: close"; the head alone when the request was HEAD.
Answer server_answer(unsigned status, const std::string& reason, bool head_only = false);

// The worker's part of one request, from its message to the answer handed to the connection.
void answer_request(HttpServer::State& server, const std::shared_ptr<Connection>& connection);

}  // namespace detail
}  // namespace tarvel::platform
