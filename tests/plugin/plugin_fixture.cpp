#include "plugin_fixture.h"

#include "http_requests.h"

namespace tarvel::plugin::testing {
namespace {

platform::HttpRequest FromBytes(const std::string& session_id, const std::string& bytes) {
  platform::HttpRequest request;
  if (!platform::detail::request_from_bytes(bytes, "127.0.0.1", request))
    ADD_FAILURE() << "the server hands over no such request: " << bytes.substr(0, 200);
  request.session_id = session_id;
  request.session_remote_host = "127.0.0.1";
  return request;
}

}  // namespace

platform::HttpRequest MakeRequest(const std::string& session_id, const std::string& document,
                                  const std::string& query) {
  return FromBytes(session_id,
                   "GET " + document + (query.empty() ? "" : "?" + query) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

platform::HttpRequest MakePost(const std::string& session_id, const std::string& document, const std::string& form) {
  return FromBytes(session_id, "POST " + document +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: " +
                                   std::to_string(form.size()) + "\r\n\r\n" + form);
}

}  // namespace tarvel::plugin::testing
