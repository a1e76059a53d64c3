/*
 * Tests of http_get run against a local scripted server, which replays a fixed answer and records
 * the bytes it received. Each test builds the request with `to`, sends it through `fetch`, and
 * then checks the error code, the answer head and the body the sink collected against what the
 * server received. The sink events are recorded in order, so a test can also check that the
 * document begin came before any data. The later tests script slow, endless, cut or reset answers
 * to reach each bound and error path of the client.
 */
#include "tarvel/platform/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "eventually.h"
#include "scripted_server.h"
#include "tarvel/platform/http_server.h"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;
using test::Conversation;
using test::ScriptedServer;

// A host name that can never resolve and never leaves the machine: a label of more than 63 characters
// cannot be put into a name-server query, so the resolver fails before sending one.
const std::string kUnresolvable = std::string(70, 'a') + ".invalid";

// The script waits for the blank line that ends the request head, then writes the whole answer, so
// the answer never overlaps the client's own writing.
ScriptedServer answering(const std::string& answer) {
  return ScriptedServer([answer](Conversation& client) {
    client.read_until("\r\n\r\n");
    client.write(answer);
  });
}

// Holds everything one http_get call yields: its error code, the head it filled, the body pieces
// joined together, and the order in which the sink callbacks ran.
struct Fetched {
  std::error_code error;
  HttpAnswer answer;
  std::string body;
  std::vector<std::string> events;  // "begin <status>" and "data <bytes>", in order
};

// on_document_begin logs "begin" and the status, and on_data appends the bytes and logs "data". A
// body delivered in three pieces therefore yields one begin and three data events.
Fetched fetch(HttpGetRequest request) {
  Fetched fetched;
  HttpBodySink sink;
  sink.on_document_begin = [&](const HttpAnswer& head) {
    fetched.events.push_back("begin " + std::to_string(head.status));
  };
  sink.on_data = [&](const char* data, std::size_t size) {
    fetched.body.append(data, size);
    fetched.events.push_back("data");
  };
  fetched.error = http_get(request, sink, fetched.answer);
  return fetched;
}

// Only a Host line is set and the version is left at its default; the percent-encoding test below
// expects HTTP/1.1 from that default.
HttpGetRequest to(unsigned short port, const std::string& target = "/") {
  HttpGetRequest request;
  request.host = "127.0.0.1";
  request.port = port;
  request.target = target;
  request.header_lines = {"Host: 127.0.0.1"};
  return request;
}

// The expected bytes are the request line, each caller line in the given order ending in CRLF, and
// then the blank line, so the client must add no header lines of its own.
TEST(HttpClient, WritesTheRequestLineAndTheCallersHeaderLinesInTheirOrder) {
  struct Case {
    HttpVersion version;
    std::vector<std::string> lines;
    std::string expected;
  };
  const Case cases[] = {
      {HttpVersion::http_1_0,
       {"Accept: image/gif, */*", "User-Agent: Mozilla/3.0 (compatible)", "Host: example.org"},
       "GET /v/update.txt HTTP/1.0\r\nAccept: image/gif, */*\r\nUser-Agent: Mozilla/3.0 (compatible)\r\n"
       "Host: example.org\r\n\r\n"},
      {HttpVersion::http_1_1,
       {"Host: example.org", "Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; Indy Library)",
        "Content-Type: text/html", "Connection: close"},
       "GET /v/update.txt HTTP/1.1\r\nHost: example.org\r\nAccept: text/html, */*\r\n"
       "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"},
  };
  // Each case gets a fresh server, so received() holds that case's request alone.
  for (const Case& c : cases) {
    ScriptedServer server = answering("HTTP/1.0 200 OK\r\n\r\n");
    HttpGetRequest request = to(server.port(), "/v/update.txt");
    request.version = c.version;
    request.header_lines = c.lines;
    EXPECT_FALSE(fetch(request).error);
    EXPECT_EQ(server.received(), c.expected);
  }
}

TEST(HttpClient, PercentEncodesBlanksControlCharactersAndHighBytesOfTheTarget) {
  ScriptedServer server = answering("HTTP/1.0 200 OK\r\n\r\n");
  // The target holds a blank, a CR LF pair that would otherwise start an injected header line,
  // 0x7F and a byte above it. Each of these must become %XX in upper-case hex, while the %41
  // already present passes through unchanged rather than being encoded again.
  HttpGetRequest request = to(server.port(), std::string("/a b/\r\nX-Injected: 1/\x7f\xe9.m3u?s=%41"));
  // With no header lines the request is only the request line and the blank line, which makes the
  // expected bytes exact.
  request.header_lines.clear();
  EXPECT_FALSE(fetch(request).error);
  EXPECT_EQ(server.received(), "GET /a%20b/%0D%0AX-Injected:%201/%7F%E9.m3u?s=%41 HTTP/1.1\r\n\r\n");
}

TEST(HttpClient, GivesStatusReasonAndBodyWithTheDocumentBeginFirst) {
  struct Case {
    std::string answer;
    int status;
    std::string reason;
    std::string body;
  };
  // The cases cover a body read to the connection's end, one bounded by Content-Length, chunks of
  // 3 and 2 bytes joined as "1.2.3", a redirect with an empty body, and chunk extensions and
  // trailers of several KiB that are skipped.
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n1.10\r\n", 200, "OK", "1.10\r\n"},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n404404404", 404, "Not Found", "404404404"},
      {"HTTP/1.1 200 Fine\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n1.2\r\n2\r\n.3\r\n0\r\n\r\n", 200, "Fine",
       "1.2.3"},
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nContent-Length: 0\r\n\r\n", 302, "Found", ""},
      // Chunk extensions and a trailer section of a few KiB each are taken.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;name=" + std::string(3000, 'x') + "\r\n1.2\r\n0;last\r\n" +
           "X-Note: " + std::string(7000, 'n') + "\r\nX-More: 1\r\n\r\n",
       200, "OK", "1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ScriptedServer server = answering(c.answer);
    Fetched fetched = fetch(to(server.port()));
    EXPECT_FALSE(fetched.error) << fetched.error.message();
    EXPECT_EQ(fetched.answer.status, c.status);
    EXPECT_EQ(fetched.answer.reason, c.reason);
    EXPECT_EQ(fetched.body, c.body);
    ASSERT_FALSE(fetched.events.empty());
    EXPECT_EQ(fetched.events.front(), "begin " + std::to_string(c.status));
    EXPECT_EQ(server.connections(), 1);  // a redirect is not followed
  }
}

TEST(HttpClient, DeliversABodyThatComesInSlowPieces) {
  ScriptedServer server([](Conversation& client) {
    client.read_until("\r\n\r\n");
    client.write("HTTP/1.0 200 OK\r\n");
    client.pause(50ms);
    client.write("\r\n");
    for (int i = 0; i < 5; ++i) {
      client.pause(30ms);
      client.write(std::string(1000, static_cast<char>('a' + i)));
    }
  });
  Fetched fetched = fetch(to(server.port()));
  EXPECT_FALSE(fetched.error);
  // An ASSERT is used here because with a shorter body the substr(4000) below would throw.
  ASSERT_EQ(fetched.body.size(), 5000u);
  EXPECT_EQ(fetched.body.substr(4000), std::string(1000, 'e'));
  // One begin plus at least five data events, since each 1000-byte block arrives after its own 30
  // ms pause.
  EXPECT_GE(fetched.events.size(), 6u);
}

TEST(HttpClient, TheCookieJarSendsTheSessionCookieBackToTheSameHostOnly) {
  ScriptedServer server([](Conversation& client) {
    client.read_until("\r\n\r\n");
    client.write("HTTP/1.1 200 OK\r\nSet-Cookie: IDHTTPSESSIONID=AB12CD; path=/\r\nSet-Cookie: b=2\r\n"
                 "Content-Length: 0\r\n\r\n");
  });
  HttpCookieJar jar;
  HttpGetRequest request = to(server.port(), "/login?uname=ann");
  request.cookies = &jar;
  EXPECT_FALSE(fetch(request).error);
  request.target = "/?act=spl";
  EXPECT_FALSE(fetch(request).error);
  // The second request carries both cookies in one Cookie line, in the order they were set,
  // without the path attribute.
  EXPECT_EQ(server.received(),
            "GET /login?uname=ann HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
            "GET /?act=spl HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: IDHTTPSESSIONID=AB12CD; b=2\r\n\r\n");
  // The jar matches hosts as exact strings, so "localhost" gets nothing even though it names the
  // same machine.
  EXPECT_EQ(jar.cookie_header("localhost"), "");
  // Storing a name already held replaces the value but keeps its place, so the session cookie
  // stays first.
  jar.store("127.0.0.1", "IDHTTPSESSIONID=EF34");
  EXPECT_EQ(jar.cookie_header("127.0.0.1"), "IDHTTPSESSIONID=EF34; b=2");
}

// However many cookies a server sets, and however large, the jar keeps what a browser would: the
// newest of the host's, each of a bounded size, so its memory and every later request stay small.
TEST(HttpCookieJar, KeepsAHostsNewestCookiesOfABoundedSize) {
  HttpCookieJar jar;
  jar.store("chained", "IDHTTPSESSIONID=first; path=/");
  // Ten thousand distinct names of about 105 bytes each push out the oldest ones, the session
  // cookie stored first among them.
  for (int i = 0; i < 10000; ++i) jar.store("chained", "c" + std::to_string(i) + "=" + std::string(100, 'v'));
  std::string expected;
  // The expected header runs from c(10000 - kCookiesPerHost) up to c9999, oldest first, joined by
  // "; ".
  for (int i = 10000 - static_cast<int>(HttpCookieJar::kCookiesPerHost); i < 10000; ++i)
    expected += (expected.empty() ? "c" : "; c") + std::to_string(i) + "=" + std::string(100, 'v');
  EXPECT_EQ(jar.cookie_header("chained"), expected) << "the oldest went first";

  // One set again keeps its place; one too large is not taken, and leaves the one of its name as it was.
  const std::string oldest = "c" + std::to_string(10000 - HttpCookieJar::kCookiesPerHost);
  jar.store("chained", oldest + "=again");
  // The name "c9999" is 5 bytes and the value is kCookieBytes - 5, so name plus value is exactly
  // kCookieBytes, which the comment says fits; the '=' is not counted.
  jar.store("chained", "c9999=" + std::string(HttpCookieJar::kCookieBytes - 5, 'x'));  // just fits
  // Here 5 + (kCookieBytes - 4) = kCookieBytes + 1, so the store is refused.
  jar.store("chained", "c9998=" + std::string(HttpCookieJar::kCookieBytes - 4, 'y'));  // one byte more
  const std::string header = jar.cookie_header("chained");
  // "=again;" is 7 bytes; the re-set cookie must still open the header.
  EXPECT_EQ(header.compare(0, oldest.size() + 7, oldest + "=again;"), 0) << header.substr(0, 40);
  // c9998 keeps its old 100-byte value, so the oversized store was dropped, not cut down to fit.
  EXPECT_NE(header.find("c9998=" + std::string(100, 'v') + ";"), std::string::npos);
  EXPECT_NE(header.find("; c9999=" + std::string(HttpCookieJar::kCookieBytes - 5, 'x')), std::string::npos);
  EXPECT_EQ(header.find('y'), std::string::npos);
  // Each entry costs at most kCookieBytes of name and value, plus the '=' and the "; " separator,
  // hence kCookieBytes + 3 per cookie.
  EXPECT_LE(header.size(), HttpCookieJar::kCookiesPerHost * (HttpCookieJar::kCookieBytes + 3));

  // Another host's are its own.
  jar.store("other", "a=1");
  // Storing under another host neither evicts nor changes anything in the first host's list.
  EXPECT_EQ(jar.cookie_header("other"), "a=1");
  EXPECT_EQ(jar.cookie_header("chained"), header);
}

// A jar that knows the session cookie's name keeps it however many others come, and sends it first,
// so a bound on the Cookie field that leaves others out never leaves out the session.
TEST(HttpCookieJar, KeepsTheSessionCookieAndSendsItFirstWithinTheBound) {
  HttpCookieJar jar(kSessionCookie);
  jar.store("chained", "early=1");
  jar.store("chained", std::string(kSessionCookie) + "=S1; path=/");
  // 200 cookies of about 1005 bytes each push out early=1 and c0 through c150, while c151 onward
  // remain beside the session cookie.
  for (int i = 0; i < 200; ++i) jar.store("chained", "c" + std::to_string(i) + "=" + std::string(1000, 'v'));
  const std::string all = jar.cookie_header("chained");
  EXPECT_EQ(all.compare(0, 20, "IDHTTPSESSIONID=S1; "), 0) << all.substr(0, 40);
  EXPECT_EQ(all.find("early="), std::string::npos);
  EXPECT_EQ(all.find("c150="), std::string::npos);
  EXPECT_NE(all.find("c151="), std::string::npos) << "the others' newest, the session among the bound's";
  // `most` bounds the header's length. "IDHTTPSESSIONID=S1" is 18 bytes, so 17 gives an empty
  // header rather than a cut cookie. Adding c151 costs 2 for "; " and 1005 for "c151=" with its
  // 1000 bytes, and one byte less than that total leaves c151 out.
  const struct {
    std::size_t most;
    std::string header;
  } cases[] = {
      {18, "IDHTTPSESSIONID=S1"},
      {17, ""},
      {18 + 2 + 1005, "IDHTTPSESSIONID=S1; c151=" + std::string(1000, 'v')},
      {18 + 2 + 1005 - 1, "IDHTTPSESSIONID=S1"},
  };
  for (const auto& c : cases) EXPECT_EQ(jar.cookie_header("chained", c.most), c.header) << c.most;
  // A cookie too large for the bound is passed over for the smaller ones after it.
  jar.store("other", "big=" + std::string(3000, 'b'));
  jar.store("other", "small=1");
  // "big=" with its 3000 bytes cannot fit in 100, so it is skipped rather than ending the header,
  // and small=1, stored after it, is still sent.
  EXPECT_EQ(jar.cookie_header("other", 100), "small=1");
}

TEST(HttpClient, ReportsAHostThatDoesNotResolveAndAPortThatRefuses) {
  HttpGetRequest unresolvable = to(80);
  unresolvable.host = kUnresolvable;
  Fetched fetched = fetch(unresolvable);
  // A failed lookup maps into the client's own category with the message "Host not found", and no
  // sink callback runs.
  EXPECT_EQ(fetched.error, HttpClientError::host_not_found);
  EXPECT_EQ(fetched.error.message(), "Host not found");
  EXPECT_TRUE(fetched.events.empty());

  // A refused connect is left as the system's error code, with connected false and status 0.
  fetched = fetch(to(test::closed_port()));
  EXPECT_TRUE(fetched.error);
  EXPECT_NE(fetched.error.category(), http_client_category()) << "the system's own refusal";
  EXPECT_FALSE(fetched.answer.connected);
  EXPECT_EQ(fetched.answer.status, 0);
}

TEST(HttpClient, AResetDuringTheBodyIsTheSystemsErrorOnAConnectionThatWasMade) {
  ScriptedServer server([](Conversation& client) {
    client.read_until("\r\n\r\n");
    client.write("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n1.");
    client.reset();
  });
  Fetched fetched = fetch(to(server.port()));
  // connected is true because the TCP connection was made before the reset, which sets this case
  // apart from the refusal above.
  EXPECT_TRUE(fetched.answer.connected);
#ifdef _WIN32
  // On Windows a bad_answer here means the reset was reported as the end of the stream, and the
  // rest is skipped.
  if (fetched.error == HttpClientError::bad_answer) GTEST_SKIP() << "Wine hands a reset on as the end of the stream";
#endif
  EXPECT_TRUE(fetched.error);
  EXPECT_NE(fetched.error.category(), http_client_category()) << fetched.error.message();
}

TEST(HttpClient, AnAnswerCutShortOrNotHttpOrNoneAtAllIsABadAnswer) {
  // The answers are a body shorter than its Content-Length, a greeting that is not HTTP, a status
  // line that never ends, and nothing at all. Each must give bad_answer, neither success nor a
  // system error.
  for (const std::string answer :
       {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n1.5", "SSH-2.0-OpenSSH\r\n\r\n", "HTTP/1.1 200", ""}) {
    ScriptedServer server = answering(answer);
    EXPECT_EQ(fetch(to(server.port())).error, HttpClientError::bad_answer) << answer;
  }
}

TEST(HttpClient, AServerSilentForTheIdleBoundTimesOutAndTheIdleWorkRunsMeanwhile) {
  ScriptedServer server([](Conversation& client) {
    client.read_until("\r\n\r\n");
    client.write("HTTP/1.0 200 OK\r\n\r\n1.");
    // After two body bytes the server is silent for 3 s, far longer than the 300 ms idle bound.
    client.pause(3s);
  });
  HttpGetRequest request = to(server.port());
  request.idle_timeout = 300ms;
  int idle_rounds = 0;
  request.on_idle = [&] { ++idle_rounds; };
  const auto start = std::chrono::steady_clock::now();
  Fetched fetched = fetch(request);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(fetched.error, HttpClientError::timed_out);
  EXPECT_EQ(fetched.error.message(), "Timeout");
  EXPECT_EQ(fetched.body, "1.");
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2500ms);
  // on_idle runs more than three times while the client waits out the silence.
  EXPECT_GT(idle_rounds, 3);
}

TEST(HttpClient, ATrickleThatNeverEndsMeetsTheBoundOnTheWholeAnswer) {
  ScriptedServer server([](Conversation& client) {
    client.read_until("\r\n\r\n");
    client.write("HTTP/1.0 200 OK\r\n\r\n");
    for (int i = 0; i < 40; ++i) {
      client.write("9");
      client.pause(100ms);
    }
  });
  HttpGetRequest request = to(server.port());
  request.idle_timeout = 1s;
  // A byte every 100 ms restarts the 1 s idle bound each time, so only the 600 ms bound on the
  // whole answer can end the exchange.
  request.total_timeout = 600ms;
  const auto start = std::chrono::steady_clock::now();
  Fetched fetched = fetch(request);
  EXPECT_EQ(fetched.error, HttpClientError::timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The trickle began before the bound was reached, so some body arrived.
  EXPECT_FALSE(fetched.body.empty());
}

TEST(HttpClient, AnAbandonedExchangeEndsAtOnceWhateverItsBounds) {
  ScriptedServer server([](Conversation& client) {
    client.read_until("\r\n\r\n");
    // The server holds the connection for 5 s with no answer, so only the abandon flag can end the
    // wait sooner.
    client.pause(5s);
  });
  HttpGetRequest request = to(server.port());
  std::atomic<bool> abandon{false};
  request.abandon = &abandon;
  // Abandoned once the server has the whole request, so the client waits for the answer.
  bool asked = false;
  std::chrono::steady_clock::time_point abandoned;
  std::thread abandoner([&] {
    // Polls until the request's blank line has reached the server; asked is false if it never did.
    asked = test::eventually([&server] { return server.received().find("\r\n\r\n") != std::string::npos; });
    abandoned = std::chrono::steady_clock::now();
    abandon = true;
  });
  Fetched fetched = fetch(request);
  const auto ended = std::chrono::steady_clock::now();
  // Joined before the checks, because asked and abandoned are written on the abandoner thread.
  abandoner.join();
  ASSERT_TRUE(asked) << "the request never reached the server";
  EXPECT_EQ(fetched.error, HttpClientError::timed_out);
  EXPECT_GE(ended, abandoned) << "the exchange ended before it was abandoned";
  EXPECT_LT(ended - abandoned, 1300ms);
}

// The head, then the piece over and over, each after the pause, until the client goes (at most 256 MiB).
ScriptedServer endless(const std::string& head, const std::string& piece, std::chrono::milliseconds pause = {}) {
  return ScriptedServer([=](Conversation& client) {
    client.read_until("\r\n\r\n");
    // A failed write of the head means the client is gone, so no pieces follow.
    if (!client.write(head)) return;
    // The loop stops at the first failed write or after 256 MiB (256u << 20), whichever comes
    // first.
    for (std::size_t sent = 0; sent < (256u << 20) && client.write(piece); sent += piece.size()) client.pause(pause);
  });
}

TEST(HttpClient, ABodyBeyondTheLimitEndsTheExchangeBeforeItsExcessIsHandedOn) {
  const std::string digits(4096, '9');
  // 1000 in a chunk size line is hexadecimal, that is 4096, which matches the 4096 digits.
  const std::string chunk = "1000\r\n" + digits + "\r\n";  // 4096 bytes a chunk
  struct Case {
    const char* what;
    std::string head;
    std::string piece;
  };
  const Case cases[] = {
      {"a length above the limit", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", digits},
      {"a body to the end of the connection that never ends", "HTTP/1.0 200 OK\r\n\r\n", digits},
      {"chunks that never end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", chunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server = endless(c.head, c.piece);
    HttpGetRequest request = to(server.port());
    // With a limit of 10000, each case offers more: a declared length of 100000, or a stream with
    // no end. The client must stop with too_large after the 200 head, having handed on no more
    // than 10000 bytes.
    request.body_limit = 10000;
    Fetched fetched = fetch(request);
    EXPECT_EQ(fetched.error, HttpClientError::too_large);
    EXPECT_EQ(fetched.answer.status, 200);
    EXPECT_LE(fetched.body.size(), 10000u);
    // Every byte delivered is a '9', so no chunk size line or CRLF leaked into the body.
    EXPECT_EQ(fetched.body, std::string(fetched.body.size(), '9'));
  }
  // A body of exactly the limit is whole.
  ScriptedServer exact = answering("HTTP/1.0 200 OK\r\n\r\n" + std::string(10000, '7'));
  HttpGetRequest request = to(exact.port());
  request.body_limit = 10000;
  Fetched fetched = fetch(request);
  EXPECT_FALSE(fetched.error) << fetched.error.message();
  EXPECT_EQ(fetched.body, std::string(10000, '7'));
}

// A chunk's size line whose extension never ends, or a trailer section that never ends: each is a bad
// answer once it holds a few KiB, long before the bound on the whole exchange, and nothing of it is
// handed on as the body. The server sends a KiB a millisecond, so that it never runs out of what it
// may send (and closes) before that bound.
TEST(HttpClient, AChunkLineOrATrailerThatNeverEndsIsABadAnswerOnceItHoldsAFewKiB) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::string head;
    std::string piece;
  };
  // Each trailer line is 11 bytes of "X-Trailer: ", 1011 't's and the CRLF, 1024 bytes in all.
  const Case cases[] = {
      {"an endless chunk extension", chunked + "4;x=", std::string(1024, 'a')},
      {"an endless chunk extension after a chunk", chunked + "3\r\n1.2\r\n4;x=", std::string(1024, 'a')},
      {"an endless trailer", chunked + "3\r\n1.2\r\n0\r\n", "X-Trailer: " + std::string(1011, 't') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server = endless(c.head, c.piece, 1ms);
    HttpGetRequest request = to(server.port());
    request.total_timeout = 20s;  // only so that a client without the bounds ends at all
    const auto start = std::chrono::steady_clock::now();
    Fetched fetched = fetch(request);
    EXPECT_EQ(fetched.error, HttpClientError::bad_answer) << fetched.error.message();
    // Ending under 15 s, well before the 20 s bound, shows that the bound on a line ended the
    // exchange.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(fetched.answer.status, 200);
    // Only the cases with a chunk before the endless part have a body, "1.2".
    EXPECT_EQ(fetched.body, c.head.find("1.2") != std::string::npos ? "1.2" : "");
  }
}

TEST(HttpClient, ABodyThatTheSinkDoesNotWantIsNotRead) {
  // The server would send body lines without end, so the call only returns because the client
  // declines the body.
  ScriptedServer server = endless("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/\r\n\r\n", "88.8\r\n");
  Fetched fetched;
  HttpBodySink sink;
  sink.on_document_begin = [&](const HttpAnswer& head) { fetched.events.push_back("begin " + std::to_string(head.status)); };
  sink.on_data = [&](const char* data, std::size_t size) { fetched.body.append(data, size); };
  // Only 2xx statuses want the body; for 302, 302 / 100 is 3.
  sink.wants_body = [](const HttpAnswer& head) { return head.status / 100 == 2; };
  fetched.error = http_get(to(server.port()), sink, fetched.answer);
  EXPECT_FALSE(fetched.error) << fetched.error.message();
  EXPECT_EQ(fetched.answer.status, 302);
  EXPECT_EQ(fetched.answer.reason, "Found");
  // The begin still comes for the unwanted answer, but no data follows it.
  EXPECT_EQ(fetched.events, std::vector<std::string>{"begin 302"});
  EXPECT_EQ(fetched.body, "");
}

}  // namespace
}  // namespace tarvel::platform
