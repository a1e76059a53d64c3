#pragma once
// The request that the handler gets, built from the message that the server's parser read, and the
// same from raw bytes (for checks that feed the server's reading arbitrary input without a socket).
// Pure: no socket, no session, no lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "tarvel/platform/http_server.h"

namespace tarvel::platform::detail {

using RequestMessage = boost::beast::http::request<boost::beast::http::string_body>;
using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// The limits of what is read: 16 KiB of head, 1 MiB of body.
void limit_request(RequestParser& parser);

// GET, POST and HEAD reach the handler; the server answers other methods itself.
bool reaches_handler(const RequestMessage& message);

// The request that the handler gets; false when the server answers it 400 itself (a decoded path that
// holds a NUL, which no file name can).
bool build_request(const std::string& remote_ip, const RequestMessage& message, HttpRequest& request);

// The values of the session cookie that the request offers, in order, in capitals: a session's
// identifier is its hexadecimal digits whatever their letter case.
std::vector<std::string> offered_session_ids(const RequestMessage& message);

// False when the bytes hold no whole request that the server would hand to its handler.
bool request_from_bytes(std::string_view bytes, const std::string& remote_ip, HttpRequest& request);

}  // namespace tarvel::platform::detail
