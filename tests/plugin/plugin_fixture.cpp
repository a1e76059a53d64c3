/*
 * Builds the page text and requests that the plug-in tests compare against. Fragment files are
 * read from the fragments folder, their lowercase marks are expanded into other fragments, and
 * their capital marks are filled from given values. Requests are written as raw HTTP bytes, read
 * by the server's own parser, then given their session id and loopback host.
 */
#include "plugin_fixture.h"

#include <regex>
#include <stdexcept>

#include "http_requests.h"

namespace tarvel::plugin::testing {
namespace {

// The fragment's bytes with the fragments that it names put in.
std::string ExpandedFragment(const std::string& name) {
  std::ifstream in(std::string(TARVEL_PAGE_FRAGMENTS) + name + ".html", std::ios::binary);
  if (!in) throw std::runtime_error("no page fragment " + name);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Nested fragments are expanded by recursion, so a fragment comes in whole, with its own marks
  // already replaced.
  static const std::regex kFragmentMark("@([a-z_]+)@");
  std::string expanded;
  auto from = text.cbegin();
  for (std::sregex_iterator mark(text.begin(), text.end(), kFragmentMark), end; mark != end; ++mark) {
    // `from` is the end of the last mark, so plain text between marks is copied unchanged and the
    // text after the last mark is added on return.
    expanded.append(from, (*mark)[0].first);
    expanded += ExpandedFragment((*mark)[1].str());
    from = (*mark)[0].second;
  }
  return expanded.append(from, text.cend());
}

platform::HttpRequest FromBytes(const std::string& session_id, const std::string& bytes) {
  platform::HttpRequest request;
  // ADD_FAILURE does not stop the test, so the request still gets its session fields.
  if (!platform::detail::request_from_bytes(bytes, "127.0.0.1", request))
    ADD_FAILURE() << "the server hands over no such request: " << bytes.substr(0, 200);
  request.session_id = session_id;
  request.session_remote_host = "127.0.0.1";
  return request;
}

}  // namespace

std::string Fragment(const std::string& name, const std::map<std::string, std::string>& values) {
  std::string text = ExpandedFragment(name);
  for (const auto& [key, value] : values) {
    const std::string mark = "@" + key + "@";
    // The next search starts after the inserted value, so a value holding its own mark, such as
    // "x@A@" for "@A@", is not replaced again.
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
      text.replace(at, mark.size(), value);
  }
  std::smatch left;
  // Lowercase marks are gone by now, so any capital mark left is a value the caller did not give.
  if (std::regex_search(text, left, std::regex("@[A-Z_]+@")))
    throw std::runtime_error("page fragment " + name + " has no value for " + left.str());
  return text;
}

platform::HttpRequest MakeRequest(const std::string& session_id, const std::string& document,
                                  const std::string& query, const std::string& method) {
  // An empty query adds no "?"; for example, "/a" with "s=1" gives "GET /a?s=1 HTTP/1.1".
  return FromBytes(session_id, method + " " + document + (query.empty() ? "" : "?" + query) +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

platform::HttpRequest MakePost(const std::string& session_id, const std::string& document, const std::string& form) {
  return FromBytes(session_id, "POST " + document +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                   "Content-Length: " +
                                   std::to_string(form.size()) + "\r\n\r\n" + form);
}

}  // namespace tarvel::plugin::testing
