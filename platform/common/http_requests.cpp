/*
 * Turns the message that the server's parser read into the request its handler gets: the read
 * limits, which methods reach the handler, the path, query and form parameters, and the session
 * cookie values. request_from_bytes runs the same parser, limits, method check and building over a
 * byte string, so a check sees what a connection would hand on.
 */
#include "http_requests.h"

#include <boost/asio/buffer.hpp>

#include "tarvel/platform/text.h"

namespace tarvel::platform::detail {
namespace http = boost::beast::http;

namespace {

constexpr std::size_t kHeadLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 1024 * 1024;

// Splits at '&', CR or LF, so a form body joined to the query by "\r\n" comes out as one list;
// "a=1&&b" gives {a, "1"} and {b, ""}, the empty item skipped.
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
    // After the last item pos is size + 1, which ends the loop.
    pos = end + 1;
  }
  return params;
}

}  // namespace

void limit_request(RequestParser& parser) {
  parser.header_limit(kHeadLimit);
  parser.body_limit(kBodyLimit);
}

bool reaches_handler(const RequestMessage& message) {
  const std::string command = ascii_upper_case(std::string(message.method_string()));
  return command == "GET" || command == "POST" || command == "HEAD";
}

bool build_request(const std::string& remote_ip, const RequestMessage& message, HttpRequest& request) {
  request.command = ascii_upper_case(std::string(message.method_string()));
  const std::string target(message.target());
  // Beast keeps the version as major * 10 + minor: 11 gives "HTTP/1.1".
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
  // With no '?', question is npos and substr takes the whole path.
  request.document = percent_decode(path_and_query.substr(0, question), false);
  // A file name ends at a NUL for the system: what follows it would pass every check on the name
  // and then not be the file opened.
  if (request.document.find('\0') != std::string::npos) return false;
  request.query = query;
  request.unparsed_params = query;
  std::string content_type = ascii_lower_case(std::string(message[http::field::content_type]));
  // Parameters such as "; charset=utf-8" are dropped and the case folded before the type is
  // compared.
  content_type = trim(content_type.substr(0, content_type.find(';')));
  if (request.command == "POST" && content_type == "application/x-www-form-urlencoded") {
    request.unparsed_params = message.body();
    // The body's parameters come first in the list, then the query's.
    if (!query.empty()) request.unparsed_params += "\r\n" + query;
  }
  request.params = decode_params(request.unparsed_params);
  return true;
}

std::vector<std::string> offered_session_ids(const RequestMessage& message) {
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
        // Folded once here, as the server writes them, so the table finds them by their hash alone.
        offered.push_back(ascii_upper_case(trim(item.substr(equals + 1))));
      pos = end + 1;
    }
  }
  return offered;
}

bool request_from_bytes(std::string_view bytes, const std::string& remote_ip, HttpRequest& request) {
  RequestParser parser;
  limit_request(parser);
  // Eager lets one put carry on from the head into the body, and the loop feeds what is left until
  // the parser is done or the bytes run out.
  parser.eager(true);
  boost::system::error_code error;
  std::size_t used = 0;
  while (!error && !parser.is_done() && used < bytes.size())
    used += parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), error);
  // Bytes that stop before the message is whole make put_eof report an error, so a cut-off request
  // gives false.
  if (!error && !parser.is_done()) parser.put_eof(error);
  if (error || !parser.is_done() || !reaches_handler(parser.get())) return false;
  return build_request(remote_ip, parser.get(), request);
}

}  // namespace tarvel::platform::detail
