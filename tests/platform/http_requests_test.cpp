// The request that the handler gets, from the raw bytes of a connection, as the server reads them.
#include "http_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarvel::platform::detail {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// A minimal HTTP/1.1 GET whose head ends at the blank line.
std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

// Content-Length is the body's exact size, so the parser reads the whole body and nothing beyond
// it.
std::string post(const std::string& target, const std::string& content_type, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + content_type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(HttpRequests, WhatTheHandlerGets) {
  struct Case {
    std::string bytes;
    std::string command, raw_command, document, query, unparsed;
    Params params;
  };
  const std::string form = "uname=ann+lee&pword=%3Csecret%3E";
  // document is the percent-decoded path with '+' kept literal, while parameter values turn '+'
  // into a blank. A malformed %zz or a trailing % stays as written. For an absolute-form target,
  // what precedes the path is dropped even with a '?' in it. A form body, matched in any letter
  // case and with parameters after the type, gives its params before the query's, and
  // unparsed_params joins the two with CRLF. Any other content type's body is ignored.
  const Case cases[] = {
      {get("/"), "GET", "GET / HTTP/1.1", "/", "", "", {}},
      {get("/My%20Music/a%2Bb+c.mp3"), "GET", "GET /My%20Music/a%2Bb+c.mp3 HTTP/1.1", "/My Music/a+b+c.mp3", "", "", {}},
      {get("/search?s=Best+Of%21&x="), "GET", "GET /search?s=Best+Of%21&x= HTTP/1.1", "/search", "s=Best+Of%21&x=",
       "s=Best+Of%21&x=", {{"s", "Best Of!"}, {"x", ""}}},
      {get("/bad%zz?v=100%"), "GET", "GET /bad%zz?v=100% HTTP/1.1", "/bad%zz", "v=100%", "v=100%", {{"v", "100%"}}},
      // A NUL in the query is the program's to judge; only the path names a file.
      {get("/a?x=%00"), "GET", "GET /a?x=%00 HTTP/1.1", "/a", "x=%00", "x=%00", {{"x", std::string(1, '\0')}}},
      {get("/download/a%2500.zip"), "GET", "GET /download/a%2500.zip HTTP/1.1", "/download/a%00.zip", "", "", {}},
      {get("http://h?/login?p%77ord=S&u=a"), "GET", "GET http://h?/login?p%77ord=S&u=a HTTP/1.1", "/login",
       "p%77ord=S&u=a", "p%77ord=S&u=a", {{"pword", "S"}, {"u", "a"}}},
      {"head /x HTTP/1.0\r\n\r\n", "HEAD", "head /x HTTP/1.0", "/x", "", "", {}},
      {post("/login?cmd=7", "application/x-www-form-urlencoded", form), "POST", "POST /login?cmd=7 HTTP/1.1", "/login",
       "cmd=7", form + "\r\ncmd=7", {{"uname", "ann lee"}, {"pword", "<secret>"}, {"cmd", "7"}}},
      {post("/login", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", form), "POST", "POST /login HTTP/1.1",
       "/login", "", form, {{"uname", "ann lee"}, {"pword", "<secret>"}}},
      {post("/upload?cmd=7", "text/plain", form), "POST", "POST /upload?cmd=7 HTTP/1.1", "/upload", "cmd=7", "cmd=7",
       {{"cmd", "7"}}},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    // An ASSERT is used so that a failed parse stops before any field is compared.
    ASSERT_TRUE(request_from_bytes(c.bytes, "10.1.2.3", request)) << c.bytes;
    EXPECT_EQ(request.command, c.command) << c.bytes;
    EXPECT_EQ(request.raw_command, c.raw_command);
    EXPECT_EQ(request.document, c.document);
    EXPECT_EQ(request.query, c.query);
    EXPECT_EQ(request.unparsed_params, c.unparsed);
    EXPECT_EQ(request.remote_ip, "10.1.2.3");
    // An ASSERT is used so that the indexed loop below stays within both vectors.
    ASSERT_EQ(request.params.size(), c.params.size()) << c.bytes;
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(request.params[i].name, c.params[i].first) << c.bytes;
      EXPECT_EQ(request.params[i].value, c.params[i].second) << c.bytes;
    }
  }
}

TEST(HttpRequests, HeaderFieldsAndSessionCookies) {
  const std::string bytes =
      "GET / HTTP/1.1\r\nHost: x\r\nCookie: a=1; IDHTTPSESSIONID = first ;b=2\r\nX-Other: y\r\n"
      "Cookie: IDHTTPSESSIONID=second\r\n\r\n";
  HttpRequest request;
  ASSERT_TRUE(request_from_bytes(bytes, "127.0.0.1", request));
  // Lookup ignores letter case and gives an empty string for a missing field.
  EXPECT_EQ(request.header("x-other"), "y");
  EXPECT_EQ(request.header("HOST"), "x");
  EXPECT_EQ(request.header("missing"), "");

  // offered_session_ids reads the parser's message directly, so the bytes go through a parser with
  // limit_request applied.
  RequestParser parser;
  limit_request(parser);
  boost::system::error_code error;
  parser.put(boost::asio::buffer(bytes), error);
  ASSERT_FALSE(error);
  ASSERT_TRUE(parser.is_done());
  // In capitals, as the server writes identifiers: any letter case finds the session.
  EXPECT_EQ(offered_session_ids(parser.get()), (std::vector<std::string>{"FIRST", "SECOND"}));
}

// What the server answers itself, or not at all: the handler never sees these.
TEST(HttpRequests, WhatNeverReachesTheHandler) {
  // Each of these must make request_from_bytes return false. They include a %00 anywhere in the
  // decoded path, a PUT, input that ends early, a 17 KiB header against 16 KiB, and a body one
  // byte over 1 MiB.
  const std::pair<const char*, std::string> cases[] = {
      {"a NUL in the decoded path", get("/download/ok.zip%00.txt")},
      {"a NUL at the path's end", get("/a%00")},
      {"a NUL in an absolute-form path", get("http://h/x%00y?q=1")},
      {"a NUL in a HEAD's path", "HEAD /a%00b HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"another method", "PUT / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"},
      {"a head cut short", "GET / HTTP/1.1\r\nHost: x\r\n"},
      {"a body cut short", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"},
      {"a head over 16 KiB", "GET / HTTP/1.1\r\nX: " + std::string(17 * 1024, 'y') + "\r\n\r\n"},
      {"a body over 1 MiB", post("/", "text/plain", std::string(1024 * 1024 + 1, 'z'))},
      {"no request at all", "hello\r\n\r\n"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    EXPECT_FALSE(request_from_bytes(c.second, "127.0.0.1", request)) << c.first;
  }
  HttpRequest request;
  // A body of exactly 1 MiB is accepted, so that limit is inclusive.
  EXPECT_TRUE(request_from_bytes(post("/", "text/plain", std::string(1024 * 1024, 'z')), "127.0.0.1", request));
}

}  // namespace
}  // namespace tarvel::platform::detail
