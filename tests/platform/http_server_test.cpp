/*
 * Runs HttpServer end to end over loopback and checks what a client and the request handler each
 * see. A fixture starts a server on a port the system picks, records every request its handler
 * receives under a mutex, and lets each test swap in a script that edits the response. Tests drive
 * it with the http_call and http_get helpers or with raw Boost.Asio sockets. They cover sessions
 * and their cookie, request-line and form parsing, response headers, size limits, served files and
 * their after_sent callback, and the start and stop life cycle. Session ends are observed through
 * the EndedSessions probe handed to the server in SetUp. A few tests build their own server to
 * vary the bind address, the port or the session start.
 */
#include "tarvel/platform/http_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>

#include "tarvel/platform/code_pages.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/message_window.h"
#include "eventually.h"
#include "session_probe.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

using test::http_call;
using test::http_get;
using test::HttpCall;
using test::HttpReply;

// What the handler saw, in order, and a script for its answer.
class HttpServerTest : public ::testing::Test {
 protected:
  // The handler copies the script while holding mutex_ but runs it after the lock is released. A
  // script can therefore block, as the stop tests do, without stalling seen(), last_seen() or
  // answer_with on the test thread.
  void SetUp() override {
    server_.set_bind_address("127.0.0.1");
    // Port 0 asks the system for any free port, so parallel test runs never collide on a fixed
    // one; bound_port reports the port actually taken.
    server_.set_default_port(0);
    server_.set_handler([this](const HttpRequest& request, HttpResponse& response) {
      std::function<void(const HttpRequest&, HttpResponse&)> script;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back(request);
        seen_.back().session.reset();  // kept here, it would outlive its session
        script = script_;
      }
      response.content_text = "page of " + request.document;
      if (script) script(request, response);
    });
    test::give_sessions_probes(server_, ended_);
    // ASSERT inside SetUp skips the test body when the server cannot start, instead of running it
    // against a dead port.
    ASSERT_EQ(server_.start(), std::error_code());
    port_ = server_.bound_port();
    ASSERT_NE(port_, 0);
  }

  // Before the members that the callbacks use go away.
  void TearDown() override { server_.stop(); }

  // The new script applies to every later request; nullptr brings back the plain default page.
  // Tests whose scripts capture their locals by reference pass nullptr before returning, so those
  // scripts do not run again after the locals are gone.
  void answer_with(std::function<void(const HttpRequest&, HttpResponse&)> script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
  }

  // Returns a copy, so callers can index it after the lock is released while the server keeps
  // appending.
  std::vector<HttpRequest> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

  HttpRequest last_seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    // With nothing recorded yet this gives a default-constructed request, so field checks fail by
    // value rather than by indexing an empty vector.
    return seen_.empty() ? HttpRequest{} : seen_.back();
  }

  // True once the server has let go of the session's record, within a generous bound.
  bool wait_ended(const std::string& id) { return ended_->wait_for(id); }
  // Checks without waiting, for cases where the session must already have ended, such as right
  // after stop returns.
  bool has_ended(const std::string& id) { return ended_->has(id); }

  // Declared first and therefore destroyed last, after every member its handler touches.
  HttpServer server_;
  unsigned short port_ = 0;
  std::mutex mutex_;
  std::vector<HttpRequest> seen_;
  std::shared_ptr<test::EndedSessions> ended_ = std::make_shared<test::EndedSessions>();
  // Guarded by mutex_; while empty, the handler sends only the default page.
  std::function<void(const HttpRequest&, HttpResponse&)> script_;
};

// Accepts exactly 32 hex digits in either letter case: "00112233445566778899AABBCCDDEEFF" passes,
// while "not-a-session" or an empty cookie fails.
bool is_session_id(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// A request without a cookie starts a session and gets a Set-Cookie header; later requests that
// send the cookie get no new Set-Cookie and land in the same session, so only one session exists.
TEST_F(HttpServerTest, FirstRequestStartsSessionAndTheCookieKeepsIt) {
  HttpReply first = http_get(port_, "/");
  ASSERT_EQ(first.status, 200);
  std::string id = first.cookie("IDHTTPSESSIONID");
  ASSERT_TRUE(is_session_id(id)) << id;
  EXPECT_EQ(first.header("Set-Cookie"), "IDHTTPSESSIONID=" + id + "; Path=/; HttpOnly; SameSite=Lax");
  // Searching for "xpires" catches both "Expires" and "expires", so any expiry makes this fail and
  // the cookie stays a browser-session cookie.
  EXPECT_EQ(first.header("Set-Cookie").find("xpires"), std::string::npos);
  EXPECT_EQ(last_seen().session_id, id);
  EXPECT_EQ(last_seen().session_remote_host, "127.0.0.1");

  for (int i = 0; i < 2; ++i) {
    HttpReply again = http_get(port_, "/next", id);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.header("Set-Cookie"), "");
    EXPECT_EQ(last_seen().session_id, id);
  }
  EXPECT_EQ(server_.session_count(), 1u);
}

// The client helper binds its own source address, so the server sees a different remote address
// for the same cookie.
TEST_F(HttpServerTest, CookieFindsItsSessionOnlyFromTheAddressItStartedOn) {
  std::string id = http_get(port_, "/").cookie("IDHTTPSESSIONID");
  ASSERT_TRUE(is_session_id(id));

  struct Case {
    std::string cookie;
    std::string local_address;
  };
  // The three cases are: the right id from another loopback address, a well-formed id the server
  // never issued, and a malformed id. Each must start a fresh session.
  for (const Case& c : {Case{id, "127.0.0.2"}, Case{"00112233445566778899AABBCCDDEEFF", "127.0.0.1"},
                        Case{"not-a-session", "127.0.0.1"}}) {
    HttpCall call;
    call.cookie = c.cookie;
    call.local_address = c.local_address;
    HttpReply reply = http_call(port_, call);
    ASSERT_EQ(reply.status, 200) << c.cookie << " from " << c.local_address;
    std::string fresh = reply.cookie("IDHTTPSESSIONID");
    EXPECT_TRUE(is_session_id(fresh));
    EXPECT_NE(fresh, id);
    EXPECT_EQ(last_seen().session_id, fresh);
    EXPECT_EQ(last_seen().session_remote_host, c.local_address);
    // The session's host and the request's remote_ip both equal the address the client bound to.
    EXPECT_EQ(last_seen().remote_ip, c.local_address);
  }
  // The original session is still there for its own address.
  http_get(port_, "/", id);
  EXPECT_EQ(last_seen().session_id, id);
}

TEST_F(HttpServerTest, SessionIdentifiersDiffer) {
  std::set<std::string> ids;
  // The set drops duplicates, so one repeated id out of 20 would leave the count at 19.
  for (int i = 0; i < 20; ++i) ids.insert(http_get(port_, "/").cookie("IDHTTPSESSIONID"));
  EXPECT_EQ(ids.size(), 20u);
}

// Sends bytes, reads until the server closes; false when the server did not close within the bound.
bool exchange_until_closed(unsigned short port, const std::string& bytes, std::string& received) {
  namespace asio = boost::asio;
  // A single-threaded io_context; every completion handler runs inside run_for on this thread, so
  // the lambdas share received, chunk and closed without locking.
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  bool closed = false;
  std::array<char, 4096> chunk;
  std::function<void(const boost::system::error_code&, std::size_t)> on_read =
      [&](const boost::system::error_code& error, std::size_t count) {
        // Bytes are appended before the error check, because the last read can deliver data
        // together with its error.
        received.append(chunk.data(), count);
        if (error) {
          // Only end of file or a reset counts as the server closing; any other error ends the
          // read chain with closed still false.
          closed = error == asio::error::eof || error == asio::error::connection_reset;
          return;
        }
        socket.async_read_some(asio::buffer(chunk), on_read);
      };
  socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, [&](const boost::system::error_code& error) {
    if (error) return;
    // The write's completion is ignored; the first read is posted at once, so the reply is
    // captured even if the server answers before the write finishes.
    asio::async_write(socket, asio::buffer(bytes), [](const boost::system::error_code&, std::size_t) {});
    socket.async_read_some(asio::buffer(chunk), on_read);
  });
  // Bounds the whole exchange: a server that keeps the connection open leaves closed false after
  // 10 seconds instead of hanging the test.
  io.run_for(std::chrono::seconds(10));
  return closed;
}

// Two requests are pipelined on one connection and the first asks for keep-alive. The server still
// answers only the first, marks it "Connection: close" and closes, so the second never reaches the
// handler.
TEST_F(HttpServerTest, OneRequestPerConnectionThenTheServerCloses) {
  std::string request = "GET /one HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n";
  std::string received;
  ASSERT_TRUE(exchange_until_closed(port_, request + "GET /two HTTP/1.1\r\nHost: x\r\n\r\n", received));
  EXPECT_EQ(received.find("HTTP/1.1 200"), 0u);
  // Searching from offset 1 skips the first status line; any second "HTTP/1.1" would mean the
  // second request was answered.
  EXPECT_EQ(received.find("HTTP/1.1", 1), std::string::npos) << received;
  EXPECT_NE(received.find("Connection: close\r\n"), std::string::npos);
  EXPECT_NE(received.find("\r\n\r\npage of /one"), std::string::npos);
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].document, "/one");
}

TEST_F(HttpServerTest, HeadRunsTheHandlerAndSendsTheLengthWithoutBody) {
  HttpCall call;
  call.method = "HEAD";
  call.target = "/page";
  HttpReply reply = http_call(port_, call);
  ASSERT_EQ(reply.status, 200);
  // The handler runs, so the length is that of "page of /page", 13 bytes, even though no body
  // follows.
  EXPECT_EQ(reply.header("Content-Length"), std::to_string(std::string("page of /page").size()));
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(last_seen().command, "HEAD");
}

// Percent escapes in the path are decoded but "+" stays a plus; in the query, "+" becomes a space.
// The raw query is kept in both unparsed_params and query, and parameters are split on "&" and "="
// before decoding. For example, "n%3D1=a%26b" gives the name "n=1" and the value "a&b", and "flag"
// alone gives an empty value.
TEST_F(HttpServerTest, RequestLineDocumentAndQuery) {
  struct Case {
    std::string target;
    std::string document;
    std::string unparsed;
    std::vector<std::pair<std::string, std::string>> params;
  };
  const Case cases[] = {
      {"/", "/", "", {}},
      {"/My%20Music/a%2Bb+c.mp3", "/My Music/a+b+c.mp3", "", {}},
      {"/search?s=Best+Of%21&x=", "/search", "s=Best+Of%21&x=", {{"s", "Best Of!"}, {"x", ""}}},
      {"/list?flag&n%3D1=a%26b", "/list", "flag&n%3D1=a%26b", {{"flag", ""}, {"n=1", "a&b"}}},
      {"/bad%zz?v=100%", "/bad%zz", "v=100%", {{"v", "100%"}}},
      // Absolute form: the path starts after the authority, whatever "?" the authority holds.
      {"http://h?/login?p%77ord=S&u=a", "/login", "p%77ord=S&u=a", {{"pword", "S"}, {"u", "a"}}},
  };
  for (const Case& c : cases) {
    HttpReply reply = http_get(port_, c.target);
    ASSERT_EQ(reply.status, 200) << c.target;
    HttpRequest request = last_seen();
    EXPECT_EQ(request.command, "GET");
    EXPECT_EQ(request.raw_command, "GET " + c.target + " HTTP/1.1");
    EXPECT_EQ(request.document, c.document);
    EXPECT_EQ(request.unparsed_params, c.unparsed);
    EXPECT_EQ(request.query, c.unparsed);
    // Parameters come out in the order they appear, and the index loop depends on that.
    ASSERT_EQ(request.params.size(), c.params.size()) << c.target;
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(request.params[i].name, c.params[i].first) << c.target;
      EXPECT_EQ(request.params[i].value, c.params[i].second) << c.target;
    }
  }
  // The Host header of the last request names the loopback address and the ephemeral port the
  // client used.
  EXPECT_EQ(last_seen().header("host"), "127.0.0.1:" + std::to_string(port_));
}

// A form body's parameters come first and the query's follow, joined in unparsed_params by CRLF.
// The first case therefore reads body + "\r\ncmd=7". The media type matches regardless of letter
// case and ignores a "; charset" suffix; a text/plain body is not parsed, so only the query
// counts.
TEST_F(HttpServerTest, FormPostJoinsBodyAndQuery) {
  struct Case {
    std::string target;
    std::string content_type;
    std::string unparsed;
    std::vector<std::pair<std::string, std::string>> params;
  };
  const std::string body = "uname=ann+lee&pword=%3Csecret%3E";
  const Case cases[] = {
      {"/login?cmd=7", "application/x-www-form-urlencoded", body + "\r\ncmd=7",
       {{"uname", "ann lee"}, {"pword", "<secret>"}, {"cmd", "7"}}},
      {"/login", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", body,
       {{"uname", "ann lee"}, {"pword", "<secret>"}}},
      {"/upload?cmd=7", "text/plain", "cmd=7", {{"cmd", "7"}}},
  };
  for (const Case& c : cases) {
    HttpCall call;
    call.method = "POST";
    call.target = c.target;
    call.body = body;
    call.content_type = c.content_type;
    ASSERT_EQ(http_call(port_, call).status, 200);
    HttpRequest request = last_seen();
    EXPECT_EQ(request.command, "POST");
    EXPECT_EQ(request.unparsed_params, c.unparsed) << c.content_type;
    ASSERT_EQ(request.params.size(), c.params.size()) << c.content_type;
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(request.params[i].name, c.params[i].first);
      EXPECT_EQ(request.params[i].value, c.params[i].second);
    }
  }
}

// Content-Length is computed from content_text ("moved" gives 5), and extra headers pass through
// unchanged.
TEST_F(HttpServerTest, ResponseFieldsReachTheClient) {
  answer_with([](const HttpRequest&, HttpResponse& response) {
    response.status = 302;
    response.content_type = "text/plain";
    response.content_text = "moved";
    response.headers.emplace_back("Location", "/elsewhere");
  });
  HttpReply reply = http_get(port_, "/");
  EXPECT_EQ(reply.status, 302);
  EXPECT_EQ(reply.header("Content-Type"), "text/plain");
  EXPECT_EQ(reply.header("Content-Length"), "5");
  EXPECT_EQ(reply.header("Location"), "/elsewhere");
  EXPECT_EQ(reply.body, "moved");
}

TEST_F(HttpServerTest, DefaultContentTypeIsHtml) {
  EXPECT_EQ(http_get(port_, "/").header("Content-Type"), "text/html");
}

// The message is HTML-escaped, with &lt;, &gt;, &amp; and &quot;. The handler's own content_type
// is dropped in favour of an HTML page.
TEST_F(HttpServerTest, ExceptionFromTheHandlerBecomesStatus500WithTheEscapedMessage) {
  answer_with([](const HttpRequest&, HttpResponse& response) {
    response.content_type = "text/plain";
    throw std::runtime_error("bad <path> & \"name\"");
  });
  HttpReply reply = http_get(port_, "/");
  EXPECT_EQ(reply.status, 500);
  // The message may name a file, so the page says how its bytes read.
  EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=" + ansi_charset());
  EXPECT_EQ(reply.body, "bad &lt;path&gt; &amp; &quot;name&quot;");
}

// A thrown non-standard value discards the half-built page and gives a fixed "Unknown error" body.
// The next request is served normally, so the failure did not stop the server.
TEST_F(HttpServerTest, AnythingElseThatLeavesTheHandlerIs500TooAndTheServerGoesOn) {
  answer_with([](const HttpRequest&, HttpResponse& response) {
    response.content_text = "half a page";
    throw 42;
  });
  HttpReply reply = http_get(port_, "/");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, "Unknown error");
  answer_with(nullptr);
  EXPECT_EQ(http_get(port_, "/x").body, "page of /x");
}

// Every request of a session carries the one record the program made from the session's first request,
// whatever the letter case its cookie comes back in.
TEST_F(HttpServerTest, EveryRequestOfASessionCarriesTheRecordMadeFromItsFirst) {
  // Atomic because the handler writes it on a server thread while the test thread reads it.
  std::atomic<const HttpSessionRecord*> record{nullptr};
  answer_with([&](const HttpRequest& request, HttpResponse&) { record = request.session.get(); });
  const std::string id = http_get(port_, "/first").cookie("IDHTTPSESSIONID");
  ASSERT_TRUE(is_session_id(id));
  const HttpSessionRecord* const first = record;
  ASSERT_NE(first, nullptr);
  std::string small = id;
  for (char& c : small) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The lower-cased copy must reach the same session; a new Set-Cookie or a different record
  // pointer would mean a lookup that depends on letter case.
  for (const std::string& cookie : {id, small}) {
    EXPECT_EQ(http_get(port_, "/again", cookie).cookie("IDHTTPSESSIONID"), "") << cookie;
    EXPECT_EQ(record, first) << cookie;
  }
  // Without a cookie this starts a second session, whose record is a different object.
  http_get(port_, "/other");
  EXPECT_NE(record, first);
  answer_with(nullptr);
}

// The session start throws every time. Each request still gets a session id and a cookie, the
// handler still runs and sees a null session, and three requests give three false entries.
TEST(HttpServerSessions, ARecordThatCannotBeMadeLeavesTheSessionWithoutOneAndTheServerGoesOn) {
  HttpServer server;
  server.set_bind_address("127.0.0.1");
  server.set_default_port(0);
  std::mutex mutex;
  std::vector<bool> with_record;
  server.set_handler([&](const HttpRequest& request, HttpResponse& response) {
    std::lock_guard<std::mutex> lock(mutex);
    with_record.push_back(request.session != nullptr);
    response.content_text = "ok";
  });
  server.set_session_start([](const HttpRequest&) -> std::shared_ptr<HttpSessionRecord> {
    throw std::runtime_error("the program's own failure");
  });
  ASSERT_EQ(server.start(), std::error_code());
  for (int i = 0; i < 3; ++i) {
    const HttpReply reply = http_get(server.bound_port(), "/");
    EXPECT_EQ(reply.body, "ok");
    EXPECT_TRUE(is_session_id(reply.cookie("IDHTTPSESSIONID")));
  }
  server.stop();
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(with_record, std::vector<bool>(3, false));
}

// Each case is checked against the count of handled requests. A body of exactly 1 MiB is handled,
// one byte more is refused with 413, and a head past 16 KiB gets 431; a refused request never
// reaches the handler.
TEST_F(HttpServerTest, LimitsOfHeadAndBody) {
  struct Case {
    std::string name;
    std::size_t body_size;
    std::size_t header_size;
    int status;
  };
  const Case cases[] = {
      {"body of 1 MiB", 1024 * 1024, 0, 200},
      {"body over 1 MiB", 1024 * 1024 + 1, 0, 413},
      {"head over 16 KiB", 0, 17 * 1024, 431},
  };
  for (const Case& c : cases) {
    std::size_t before = seen().size();
    HttpCall call;
    call.method = "POST";
    call.target = "/post";
    call.content_type = "application/octet-stream";
    call.body.assign(c.body_size, 'x');
    if (c.header_size) call.headers.emplace_back("X-Filler", std::string(c.header_size, 'y'));
    HttpReply reply = http_call(port_, call);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(seen().size(), before + (c.status == 200 ? 1 : 0)) << c.name;
  }
}

// These methods get 501 from the server itself, with a Content-Length that matches the body it
// sends, and the handler is never called.
TEST_F(HttpServerTest, OtherMethodsAreAnsweredWithoutTheHandler) {
  for (const char* method : {"PUT", "DELETE", "OPTIONS", "PATCH"}) {
    HttpCall call;
    call.method = method;
    HttpReply reply = http_call(port_, call);
    EXPECT_EQ(reply.status, 501) << method;
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
  }
  EXPECT_TRUE(seen().empty());
}

// A path that decodes to a NUL would be cut there by the system's file calls, after every check on
// the whole name: the server answers it itself, and no session starts for it.
TEST_F(HttpServerTest, APathWithANulIsAnswered400WithoutTheHandler) {
  for (const char* method : {"GET", "HEAD", "POST"}) {
    for (const char* target : {"/download/ok.zip%00.txt", "/%00", "/a%00b?x=1"}) {
      HttpCall call;
      call.method = method;
      call.target = target;
      HttpReply reply = http_call(port_, call);
      EXPECT_EQ(reply.status, 400) << method << " " << target;
      EXPECT_EQ(reply.header("Set-Cookie"), "") << target;
      const std::string length = reply.header("Content-Length");
      EXPECT_FALSE(length.empty());
      // A HEAD reply still states the length of the page it leaves out, so only HEAD expects an
      // empty body.
      EXPECT_EQ(reply.body.size(), std::string(method) == "HEAD" ? 0u : std::stoul(length)) << method;
    }
  }
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(server_.session_count(), 0u);
  EXPECT_EQ(http_get(port_, "/a%2500").body, "page of /a%00");  // an escaped percent sign is no NUL
}

TEST_F(HttpServerTest, ServedFileIsSentWholeAndTheCallbackRunsAfterwards) {
  std::string folder = test::make_scratch_folder("http-serve");
  // The odd size makes the file not a whole multiple of common buffer sizes. A fixed seed gives
  // the same bytes on each run, and those bytes include NULs and every byte value.
  std::string bytes(300 * 1024 + 17, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  {
    std::ofstream out(test::native(folder + "Best Of.zip"), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::atomic<bool> deleted{false};
  answer_with([&](const HttpRequest& request, HttpResponse& response) {
    response.content_type = "application/x-zip-compressed";
    // The document is already decoded ("/Best%20Of.zip" becomes "/Best Of.zip"), and substr(1)
    // drops its leading slash.
    response.served_file = folder + request.document.substr(1);
    // The path is copied into the callback, so the callback does not depend on response once the
    // handler has returned. The file is removed only when the whole file went out.
    response.after_sent = [&, path = response.served_file](bool whole) {
      deleted = whole && std::filesystem::remove(test::native(path));
    };
  });

  HttpReply reply = http_get(port_, "/Best%20Of.zip");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Type"), "application/x-zip-compressed");
  EXPECT_EQ(reply.header("Content-Length"), std::to_string(bytes.size()));
  EXPECT_TRUE(reply.body == bytes);
  // The test reads deleted as soon as the reply is in.
  EXPECT_TRUE(deleted);

  // The file was removed by after_sent, so the same request now finds nothing and gets a 404 with
  // a consistent length.
  HttpReply missing = http_get(port_, "/Best%20Of.zip");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.header("Content-Length"), std::to_string(missing.body.size()));
  std::filesystem::remove_all(test::native(folder));
}

// Every answer's end comes to its after_sent, also of an answer that the server replaced (its served
// file's size unknown: 500; its file gone: 404) or that a failure ended before it went out; only an
// answer that went out whole is told so.
TEST_F(HttpServerTest, EveryAnswersEndReachesItsAfterSent) {
  const std::string folder = test::make_scratch_folder("http-ends");
  std::mutex ends_lock;
  std::vector<std::string> ends;
  answer_with([&](const HttpRequest& request, HttpResponse& response) {
    // The document is copied in because request does not outlive the handler call.
    response.after_sent = [&, path = request.document](bool whole) {
      std::lock_guard<std::mutex> hold(ends_lock);
      ends.push_back(path + (whole ? " whole" : " cut short"));
    };
    if (request.document == "/unsized")
      response.served_file_handle = std::make_shared<OpenFile>();  // never opened: it has no size
    else if (request.document == "/missing")
      response.served_file = folder + "missing.zip";
    else if (request.document == "/unwritable")
      response.status = 1000;  // no status line carries it: the answer's head cannot be made
  });
  const struct {
    const char* target;
    int status;  // 0: the connection closes without an answer
    const char* end;
  } cases[] = {
      {"/page", 200, "/page whole"},
      {"/unsized", 500, "/unsized cut short"},
      {"/missing", 404, "/missing cut short"},
      {"/unwritable", 0, "/unwritable cut short"},
  };
  for (const auto& c : cases) {
    HttpReply reply;
    try {
      reply = http_get(port_, c.target);
    } catch (const std::exception&) {
      reply.status = 0;
    }
    if (c.status != 0) {
      EXPECT_EQ(reply.status, c.status) << c.target;
    }
    // Polled rather than checked once, because after_sent may run after the client already has its
    // reply.
    EXPECT_TRUE(test::eventually([&] {
      std::lock_guard<std::mutex> hold(ends_lock);
      return std::find(ends.begin(), ends.end(), c.end) != ends.end();
    })) << c.target;
  }
  std::lock_guard<std::mutex> hold(ends_lock);
  EXPECT_EQ(ends.size(), std::size(cases)) << "once each";
  std::filesystem::remove_all(test::native(folder));
}

// With a served file, HEAD reports the file's 5000 bytes and sends no body.
TEST_F(HttpServerTest, HeadOfServedFileGivesItsSize) {
  std::string folder = test::make_scratch_folder("http-head");
  {
    std::ofstream out(test::native(folder + "a.bin"), std::ios::binary);
    out << std::string(5000, 'z');
  }
  answer_with([&](const HttpRequest&, HttpResponse& response) { response.served_file = folder + "a.bin"; });
  HttpCall call;
  call.method = "HEAD";
  HttpReply reply = http_call(port_, call);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("Content-Length"), "5000");
  EXPECT_EQ(reply.body, "");
  std::filesystem::remove_all(test::native(folder));
}

// After the answer to "/logout" the session ends, so the old cookie afterwards starts a different
// session.
TEST_F(HttpServerTest, EndSessionEndsItAfterTheAnswer) {
  std::string id = http_get(port_, "/").cookie("IDHTTPSESSIONID");
  answer_with([](const HttpRequest&, HttpResponse& response) { response.end_session = true; });
  EXPECT_EQ(http_get(port_, "/logout", id).status, 200);
  EXPECT_TRUE(wait_ended(id));
  answer_with(nullptr);
  std::string next = http_get(port_, "/", id).cookie("IDHTTPSESSIONID");
  EXPECT_TRUE(is_session_id(next));
  EXPECT_NE(next, id);
}

// A renewed session goes on under a new identifier with a record made from the renewing request; the
// old identifier finds nothing any more, from its own address either.
TEST_F(HttpServerTest, RenewSessionGivesANewIdentifierAndForgetsTheOld) {
  const std::string id = http_get(port_, "/").cookie("IDHTTPSESSIONID");
  ASSERT_TRUE(is_session_id(id));
  std::atomic<const HttpSessionRecord*> record{nullptr};
  answer_with([&](const HttpRequest& request, HttpResponse& response) {
    record = request.session.get();
    response.renew_session = request.document == "/renew";
  });
  http_get(port_, "/", id);
  const HttpSessionRecord* const old_record = record;
  const HttpReply renewed = http_get(port_, "/renew", id);
  ASSERT_EQ(renewed.status, 200);
  const std::string fresh = renewed.cookie("IDHTTPSESSIONID");
  ASSERT_TRUE(is_session_id(fresh)) << renewed.raw;
  EXPECT_NE(fresh, id);
  EXPECT_EQ(renewed.header("Set-Cookie"), "IDHTTPSESSIONID=" + fresh + "; Path=/; HttpOnly; SameSite=Lax");
  EXPECT_TRUE(wait_ended(id));
  EXPECT_EQ(server_.session_count(), 1u);

  EXPECT_EQ(http_get(port_, "/", fresh).cookie("IDHTTPSESSIONID"), "") << "the new one is kept";
  EXPECT_EQ(last_seen().session_id, fresh);
  EXPECT_NE(record, old_record);
  const std::string other = http_get(port_, "/", id).cookie("IDHTTPSESSIONID");
  EXPECT_TRUE(is_session_id(other));
  EXPECT_NE(other, id);
  EXPECT_NE(other, fresh);
  answer_with(nullptr);
}

TEST_F(HttpServerTest, IdleSessionEndsAfterTheTimeOut) {
  // The server is stopped before the timeout is changed and then restarted, so the port must be
  // read again.
  server_.stop();
  server_.set_session_timeout(std::chrono::milliseconds(1500));
  ASSERT_EQ(server_.start(), std::error_code());
  port_ = server_.bound_port();

  std::string idle = http_get(port_, "/").cookie("IDHTTPSESSIONID");
  ASSERT_TRUE(is_session_id(idle));
  // With a 1.5 second timeout, the idle session ends within wait_ended's bound without any further
  // request.
  EXPECT_TRUE(wait_ended(idle));
  std::string next = http_get(port_, "/", idle).cookie("IDHTTPSESSIONID");
  EXPECT_TRUE(is_session_id(next));
  EXPECT_NE(next, idle);
}

// Stop ends both sessions before it returns, which is why has_ended is checked without waiting. A
// restarted server does not know the old ids.
TEST_F(HttpServerTest, StopEndsEverySessionAndARestartedServerStartsNewOnes) {
  std::string a = http_get(port_, "/").cookie("IDHTTPSESSIONID");
  std::string b = http_get(port_, "/").cookie("IDHTTPSESSIONID");
  server_.stop();
  EXPECT_FALSE(server_.active());
  EXPECT_TRUE(has_ended(a));
  EXPECT_TRUE(has_ended(b));
  EXPECT_EQ(server_.session_count(), 0u);

  ASSERT_EQ(server_.start(), std::error_code());
  ASSERT_TRUE(server_.active());
  port_ = server_.bound_port();
  std::string next = http_get(port_, "/", a).cookie("IDHTTPSESSIONID");
  EXPECT_TRUE(is_session_id(next));
  EXPECT_NE(next, a);
}

// A second start reports success and keeps the same listener and port.
TEST_F(HttpServerTest, StartWhileActiveChangesNothing) {
  EXPECT_EQ(server_.start(), std::error_code());
  EXPECT_EQ(server_.bound_port(), port_);
  EXPECT_EQ(http_get(port_, "/").status, 200);
}

// send_message returns only once the window's thread, which is the test thread, handles the
// message. That thread is inside stop at the time, so the test passes only if stop lets the
// message through while it waits for the handler to finish.
TEST_F(HttpServerTest, StopWhileAHandlerSendsToTheStoppingThreadsWindow) {
  std::atomic<bool> handled{false};
  MessageWindow window([&](unsigned message, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    handled = message == kWmUser + 5;
    return 42;
  });
  std::atomic<bool> sending{false};
  std::atomic<std::intptr_t> result{0};
  answer_with([&](const HttpRequest&, HttpResponse&) {
    sending = true;
    result = send_message(window.handle(), kWmUser + 5, 0, 0);
  });
  std::thread client([this] { http_get(port_, "/"); });
  // stop is called only once the handler is inside its script, so the two really overlap.
  ASSERT_TRUE(test::eventually([&] { return sending.load(); }));
  server_.stop();
  client.join();
  EXPECT_TRUE(handled);
  EXPECT_EQ(result, 42);
}

// Calling stop from the handler throws logic_error. The request is still answered and the server
// stays active.
TEST_F(HttpServerTest, StopFromTheHandlerIsRefused) {
  std::atomic<bool> refused{false};
  answer_with([&](const HttpRequest&, HttpResponse&) {
    try {
      server_.stop();
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  EXPECT_EQ(http_get(port_, "/").status, 200);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(server_.active());
}

TEST(HttpServerPort, PortHeldByAnotherListenerFailsTheStart) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io, {asio::ip::make_address("127.0.0.1"), 0});
  unsigned short held = holder.local_endpoint().port();

  for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
    HttpServer server;
    server.set_bind_address(address);
    server.set_default_port(held);
    const std::error_code error = server.start();
#ifdef _WIN32
    // Win32 answers a port held exclusively either way.
    EXPECT_TRUE(error == SystemError::address_in_use || error == SystemError::socket_access_denied)
        << address << ": " << error.value();
#else
    EXPECT_EQ(error, SystemError::address_in_use) << address << ": " << error.value();
#endif
    EXPECT_FALSE(server.active());
  }
}

// POSIX listens on the port with a socket per I/O thread, which share it: a second server must still
// find the port taken, and take it once the first has stopped.
TEST(HttpServerPort, APortOneServerListensOnFailsTheNextUntilItStops) {
  HttpServer first;
  first.set_bind_address("127.0.0.1");
  first.set_default_port(0);
  ASSERT_EQ(first.start(), std::error_code());
  const std::uint16_t port = first.bound_port();

  HttpServer second;
  second.set_bind_address("127.0.0.1");
  second.set_default_port(port);
  EXPECT_NE(second.start(), std::error_code());
  EXPECT_FALSE(second.active());
  for (int i = 0; i < 20; ++i) ASSERT_EQ(http_get(port, "/").status, 200) << i;  // every socket serves

  first.stop();
  ASSERT_EQ(second.start(), std::error_code());
  EXPECT_EQ(second.bound_port(), port);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(http_get(port, "/").status, 200) << i;
}

TEST(HttpServerPort, InvalidBindAddressFailsTheStart) {
  HttpServer server;
  server.set_bind_address("not an address");
  server.set_default_port(0);
  // An address that cannot be parsed fails with invalid_parameter, and the server stays inactive.
  EXPECT_EQ(server.start(), SystemError::invalid_parameter);
  EXPECT_FALSE(server.active());
}

// On Windows, _putenv_s with an empty value removes the variable, matching unsetenv.
void set_bind_environment(const char* value) {
#if defined(_WIN32)
  _putenv_s("TARVEL_HTTP_BIND", value ? value : "");
#else
  if (value)
    setenv("TARVEL_HTTP_BIND", value, 1);
  else
    unsetenv("TARVEL_HTTP_BIND");
#endif
}

TEST(HttpServerPort, EnvironmentGivesTheDefaultBindAddress) {
  // The value is copied into a string, because setting the variable can invalidate the pointer
  // getenv returned.
  const char* before = std::getenv("TARVEL_HTTP_BIND");
  std::string saved = before ? before : "";
  set_bind_environment("no such address");
  {
    HttpServer server;
    server.set_default_port(0);
    // Without an explicit address the variable's unparsable value is used, so start fails the same
    // way an explicit bad address does.
    EXPECT_EQ(server.start(), SystemError::invalid_parameter);
    server.set_bind_address("127.0.0.1");  // an explicit address wins
    EXPECT_EQ(server.start(), std::error_code());
    EXPECT_EQ(http_get(server.bound_port(), "/").status, 200);
  }
  // The variable is restored after the server's scope ends. Because only EXPECT checks come
  // before, this line runs even when those checks fail.
  set_bind_environment(before ? saved.c_str() : nullptr);
}

}  // namespace
}  // namespace tarvel::platform
