#include "plugin/server/daisy_chain.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "eventually.h"
#include "plugin_fixture.h"
#include "scripted_server.h"
#include "tarvel/platform/message_window.h"

namespace tarvel::plugin {
namespace {

using namespace testing;  // the page pieces, the fixture and its helpers
using namespace std::chrono_literals;
namespace asio = boost::asio;

TSettingsValues Chain(const std::string& host, std::int32_t port, const std::string& user = "",
                      const std::string& password = "") {
  TSettingsValues values = MissingKeySettings();
  values.EnableDaisy = true;
  values.DaisyHost = host;
  values.DaisyPort = port;
  values.Username = user;
  values.Password = password;
  return values;
}

// The log-in's values as they stand; the replay's path encoded again, so that the chained server reads
// this very path and the query as it came.
TEST(DaisyAddresses, TheTextsJoinedWithThePathEncodedAgain) {
  const TSettingsValues chain = Chain("peer.example", 8081, "ann", "p&w d");
  EXPECT_EQ(DaisyLoginURL(chain), "http://peer.example:8081/login?uname=ann&pword=p&w d");
  const struct {
    const char* document;
    const char* params;
    const char* replay;
  } cases[] = {
      {"/", "", "http://peer.example:8081/?"},
      {"/a", "act=spl", "http://peer.example:8081/a?act=spl"},
      {"/help/Tarvel - User Manual (Guest).chm", "",
       "http://peer.example:8081/help/Tarvel%20-%20User%20Manual%20(Guest).chm?"},
      {"/login", "uname=bob&pword=pw\r\nx=1", "http://peer.example:8081/login?uname=bob&pword=pw\r\nx=1"},
      {"/a?act=rebuild", "", "http://peer.example:8081/a%3Fact=rebuild?"},
      {"/a%3Fact=next#", "s=1", "http://peer.example:8081/a%253Fact=next%23?s=1"},
  };
  for (const auto& c : cases) {
    platform::HttpRequest request;
    request.document = c.document;
    request.unparsed_params = c.params;
    EXPECT_EQ(DaisyReplayURL(chain, request), c.replay) << c.document;
  }
}

// A request for the chain to forward: its decoded path and its parameter text.
platform::HttpRequest Target(const std::string& document, const std::string& params = "") {
  platform::HttpRequest request;
  request.document = document;
  request.unparsed_params = params;
  return request;
}

// The chained server: a server of the layer on loopback that records every request line it gets.
class ChainedServer {
 public:
  using Answer = std::function<void(platform::HttpResponse& response)>;
  // Each answer takes the delay, and has what `answer` adds; on the port given, or on a free one.
  explicit ChainedServer(std::chrono::milliseconds delay = 0ms, Answer answer = {}, unsigned short port = 0) {
    server_.set_bind_address("127.0.0.1");
    server_.set_default_port(port);
    server_.set_handler([this, delay, answer](const platform::HttpRequest& request, platform::HttpResponse& response) {
      std::this_thread::sleep_for(delay);
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(request);
      response.content_text = "chained page";
      if (answer) answer(response);
    });
    EXPECT_FALSE(server_.start());
  }

  unsigned short port() const { return server_.bound_port(); }
  std::vector<platform::HttpRequest> requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (const auto& request : requests()) result.push_back(request.raw_command);
    return result;
  }

 private:
  mutable std::mutex lock_;
  std::vector<platform::HttpRequest> requests_;
  platform::HttpServer server_;
};

// A server that takes connections and never answers.
class SilentServer {
 public:
  SilentServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) { Accept(); }
  ~SilentServer() {
    io_.stop();
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  int accepted() const { return accepted_; }

 private:
  void Accept() {
    acceptor_.async_accept([this](const boost::system::error_code& error, asio::ip::tcp::socket socket) {
      if (error) return;
      held_.push_back(std::move(socket));
      ++accepted_;
      Accept();
    });
  }
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<asio::ip::tcp::socket> held_;
  std::atomic<int> accepted_{0};
  std::thread thread_{[this] { io_.run(); }};
};

unsigned short ClosedPort() {
  asio::io_context io;
  asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

TEST(DaisyFetch, OneGetWithTheClientsHeadersAndTheChainedSessionKeptByItsCookie) {
  ChainedServer chained;
  TDaisyChain chain;
  chain.Forward(Chain("127.0.0.1", chained.port(), "ann", "pw"), Target("/"));
  // A decoded path with a line end stays inside the one request line.
  chain.Forward(Chain("127.0.0.1", chained.port()), Target("/a\r\nX-Added: 1 two", "s=x y"));
  ASSERT_TRUE(test::eventually([&] { return chained.requests().size() >= 3; }));
  const std::vector<platform::HttpRequest> requests = chained.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].raw_command, "GET /login?uname=ann&pword=pw HTTP/1.1");
  EXPECT_EQ(requests[1].raw_command, "GET /? HTTP/1.1");
  EXPECT_EQ(requests[2].raw_command, "GET /a%0D%0AX-Added:%201%20two?s=x%20y HTTP/1.1");
  EXPECT_EQ(requests[2].header("X-Added"), "");
  EXPECT_EQ(requests[0].header("Accept"), "text/html, */*");
  EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
  EXPECT_EQ(requests[0].header("Content-Type"), "text/html");
  EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(chained.port()));
  EXPECT_EQ(requests[0].header("Cookie"), "");
  EXPECT_EQ(requests[1].session_id, requests[0].session_id) << "the cookie of the first answer came back";
  EXPECT_EQ(requests[2].session_id, requests[0].session_id);
}

// The chain's one thread fetches in hand-over order, so a fetch handed over to another server right
// after a failing one shows when the failing one came back. A failure is known by its back-off: the
// next request for that server is not fetched, though the one after it, for another, is.
TEST(DaisyFetch, FailuresComeBackWithinTheBound) {
  SilentServer silent;
  const unsigned short closed = ClosedPort();
  std::unique_ptr<ChainedServer> listening;  // on the closed port, once its fetch has failed
  ChainedServer next;
  TDaisyChain chain;
  const struct {
    std::string host;
    std::int32_t port;
    std::function<std::size_t()> reached;  // what the failing server got; null: nothing can tell
  } cases[] = {
      {"127.0.0.1", silent.port(), [&silent] { return static_cast<std::size_t>(silent.accepted()); }},
      {"127.0.0.1", closed, [&listening] { return listening ? listening->requests().size() : 0; }},
      {"", 80, nullptr},  // no host set
      {"127.0.0.1", 0, nullptr},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    const std::string what = c.host + ":" + std::to_string(c.port);
    const auto start = std::chrono::steady_clock::now();
    chain.Forward(Chain(c.host, c.port), Target("/"));
    chain.Forward(Chain("127.0.0.1", next.port()), Target("/n" + std::to_string(sent++)));
    EXPECT_TRUE(test::eventually([&] { return next.requests().size() == sent; }, kDaisyFetchTimeout + 4s)) << what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kDaisyFetchTimeout + 2s) << what;
    if (!c.reached) continue;
    if (c.port == closed) listening = std::make_unique<ChainedServer>(0ms, ChainedServer::Answer{}, closed);
    const std::size_t reached = c.reached();
    chain.Forward(Chain(c.host, c.port), Target("/"));
    chain.Forward(Chain("127.0.0.1", next.port()), Target("/n" + std::to_string(sent++)));
    ASSERT_TRUE(test::eventually([&] { return next.requests().size() == sent; })) << what;
    EXPECT_EQ(c.reached(), reached) << what << ": the failed fetch was taken for an answer";
  }
}

// A dropped answer is not waited for: its head and a bounded part of its body make it an answer, however
// long the body is or however slowly it comes.
TEST(DaisyFetch, AnAnswerIsItsHeadAndABoundedPartOfItsBody) {
  const std::string lengths[] = {
      "Content-Length: 1073741824\r\n\r\n" + std::string(1000, 'a'),
      "Transfer-Encoding: chunked\r\n\r\n" + std::string("8000\r\n") + std::string(0x8000, 'b') + "\r\n",
  };
  for (const std::string& rest : lengths) {
    test::ScriptedServer server([&rest](test::Conversation& client) {
      client.read_until("\r\n\r\n");
      client.write("HTTP/1.1 200 OK\r\n" + rest);
      client.pause(kDaisyFetchTimeout + 5s);  // the rest never comes
    });
    ChainedServer next;
    TDaisyChain chain;
    // Each fetch came back in time when the fetch handed over after it reached the next server; the
    // second reaching the same server shows that the first was an answer, which no back-off follows.
    for (std::size_t sent = 1; sent <= 2; ++sent) {
      const auto start = std::chrono::steady_clock::now();
      chain.Forward(Chain("127.0.0.1", server.port()), Target("/download/x.zip"));
      chain.Forward(Chain("127.0.0.1", next.port()), Target("/"));
      EXPECT_TRUE(test::eventually([&] { return next.requests().size() == sent; })) << rest.substr(0, 20);
      EXPECT_LT(std::chrono::steady_clock::now() - start, kDaisyFetchTimeout - 2s) << rest.substr(0, 20);
      EXPECT_EQ(server.connections(), static_cast<int>(sent)) << rest.substr(0, 20);
    }
    EXPECT_NE(server.received().find("GET /download/x.zip? HTTP/1.1\r\n"), std::string::npos);
  }
}

// A chained server that sets 50 cookies of 4 KiB with every answer: every later request still fits the
// request head that a Tarvel takes, and still carries the session that the first answer started.
TEST(DaisyFetch, AChainedServerThatSetsManyLargeCookiesGetsEveryLaterFetchInItsSession) {
  std::atomic<int> answers{0};
  ChainedServer chained(0ms, [&answers](platform::HttpResponse& response) {
    const int answer = answers++;
    for (int i = 0; i < 50; ++i)
      response.headers.emplace_back("Set-Cookie", "k" + std::to_string(answer) + "_" + std::to_string(i) + "=" +
                                                      std::string(4000, 'v') + "; path=/");
  });
  TDaisyChain chain;
  for (int i = 0; i < 4; ++i) chain.Forward(Chain("127.0.0.1", chained.port()), Target("/", "n=" + std::to_string(i)));
  test::eventually([&] { return chained.requests().size() >= 4; });
  const std::vector<platform::HttpRequest> requests = chained.requests();
  ASSERT_EQ(requests.size(), 4u) << "a refused head never reaches the handler";
  for (const platform::HttpRequest& request : requests) {
    EXPECT_EQ(request.session_id, requests[0].session_id) << request.raw_command;
    EXPECT_LE(request.header("Cookie").size(), kDaisyCookieBytes) << request.raw_command;
  }
  EXPECT_NE(requests[3].header("Cookie").find("k"), std::string::npos) << "other cookies go along as they fit";
}

// The form with the chain on; the test's thread is its user-interface thread and fetches when it
// handles the form's messages.
class DaisyChainTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    port = StartServer();
  }

  // The request, from another thread, while this one handles the form's messages; took is the time
  // the client waited for its answer.
  test::HttpReply Request(const std::string& target, std::chrono::milliseconds* took = nullptr) {
    auto reply = std::async(std::launch::async, [this, target, took] {
      const auto start = std::chrono::steady_clock::now();
      test::HttpCall call;
      call.target = target;
      call.timeout_ms = 30000;
      test::HttpReply answer = test::http_call(port, call);
      if (took) *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      return answer;
    });
    EXPECT_TRUE(test::eventually([&reply] {
      platform::process_messages();
      return reply.wait_for(0s) == std::future_status::ready;
    }, 60s)) << target;
    return reply.get();
  }

  void Drain(const ChainedServer& chained, std::size_t expected) {
    test::eventually([&] {
      platform::process_messages();
      return chained.requests().size() >= expected;
    });
  }

  unsigned short port = 0;
};

TEST_F(DaisyChainTest, EveryRequestIsReplayedAfterTheLogInInHandOverOrder) {
  ChainedServer chained;
  ReplaceSettings(Chain("127.0.0.1", chained.port(), "ann", "pw"));
  const std::string home = Request("/").body;
  Request("/a?act=spl");
  Request("/a%0D%0AX-Added:%201");
  Drain(chained, 6);
  EXPECT_EQ(chained.lines(), (std::vector<std::string>{
                                 "GET /login?uname=ann&pword=pw HTTP/1.1",
                                 "GET /? HTTP/1.1",
                                 "GET /login?uname=ann&pword=pw HTTP/1.1",
                                 "GET /a?act=spl HTTP/1.1",
                                 "GET /login?uname=ann&pword=pw HTTP/1.1",
                                 "GET /a%0D%0AX-Added:%201? HTTP/1.1",
                             }));
  for (const auto& request : chained.requests()) {
    EXPECT_EQ(request.session_id, chained.requests()[0].session_id);
    EXPECT_EQ(request.header("X-Added"), "");
  }
  // The local answer is the one without a chain.
  ReplaceSettings(MissingKeySettings());
  EXPECT_EQ(Request("/").body, home);
}

// The chained server does only what this one does for the requester: a command that the requester's
// level may not run here is answered here alone. The chained session's log-in (and a browser's own
// log-in replayed) must not lend a guest or a user the rights of the chain's administrator.
TEST_F(DaisyChainTest, OnlyWhatTheRequestersLevelRunsHereIsForwarded) {
  ReplaceUsers({"ann secret (ADMIN)", "bob pw (USER)"});
  ChainedServer chained;
  ReplaceSettings(Chain("127.0.0.1", chained.port(), "chain", "pw"));
  Browser guest = NewBrowser(port), user = NewBrowser(port), admin = NewBrowser(port);
  for (const char* target : {"/a?act=next", "/a?p=0", "/a?act=rebuild", "/a?v=0", "/a?zip=0", "/download/x.zip"})
    EXPECT_EQ(guest.Get(target).status, 200) << target;
  user.Post("/login", "uname=bob&pword=pw");
  for (const char* target : {"/a?act=next", "/a?jt=1", "/a?act=showrandom"}) EXPECT_EQ(user.Get(target).status, 200);
  user.Get("/a?v=0");
  admin.Post("/login", "uname=ann&pword=secret");
  admin.Get("/a?act=showrandom");
  // Last, so anything refused that went would have reached the chained server before it.
  guest.Get("/");
  const std::string login = "GET /login?uname=chain&pword=pw HTTP/1.1";
  ASSERT_TRUE(test::eventually([&] { return chained.lines().size() >= 10; })) << chained.lines().size();
  EXPECT_EQ(chained.lines(), (std::vector<std::string>{
                                 login, "GET /login?uname=bob&pword=pw HTTP/1.1",
                                 login, "GET /a?v=0 HTTP/1.1",
                                 login, "GET /login?uname=ann&pword=secret HTTP/1.1",
                                 login, "GET /a?act=showrandom HTTP/1.1",
                                 login, "GET /? HTTP/1.1",
                             }));
}

// Without a user name of its own the chain's one session holds whoever logged in through it last: a
// guest after an administrator still gets nothing forwarded that a guest may not run here. What a gate
// answers here (the building page) goes on as the request would.
TEST_F(DaisyChainTest, AGuestAfterAnAdministratorsLogInAndAGatesAnswer) {
  ReplaceUsers({"ann secret (ADMIN)"});
  ChainedServer chained;
  ReplaceSettings(Chain("127.0.0.1", chained.port()));
  Browser admin = NewBrowser(port), guest = NewBrowser(port);
  admin.Post("/login", "uname=ann&pword=secret");
  for (const char* target : {"/a?act=next", "/a?act=rebuild", "/a?p=0"}) guest.Get(target);
  DatabaseBuilding = true;
  EXPECT_EQ(guest.Get("/a?act=play").body, Building(0));
  EXPECT_EQ(guest.Get("/a?act=spl").body, Building(0));
  DatabaseBuilding = false;
  ASSERT_TRUE(test::eventually([&] { return chained.lines().size() >= 2; }));
  EXPECT_EQ(chained.lines(), (std::vector<std::string>{"GET /login?uname=ann&pword=secret HTTP/1.1",
                                                       "GET /a?act=spl HTTP/1.1"}));
}

// The chained server decodes the path and the query that this server decoded: an encoded "?" in the
// path stays in the path, so a guest's home page here is the home page there.
TEST_F(DaisyChainTest, TheReplayIsTheSameRequestOnTheChainedServer) {
  ReplaceUsers({"ann secret (ADMIN)"});
  ChainedServer chained;
  ReplaceSettings(Chain("127.0.0.1", chained.port()));
  Browser guest = NewBrowser(port);
  for (const char* target : {"/a%3Fact=rebuild", "/x%25y%23z%20w?s=1"}) EXPECT_EQ(guest.Get(target).status, 200);
  ASSERT_TRUE(test::eventually([&] { return chained.requests().size() >= 2; }));
  const std::vector<platform::HttpRequest> requests = chained.requests();
  EXPECT_EQ(requests[0].raw_command, "GET /a%3Fact=rebuild? HTTP/1.1");
  EXPECT_EQ(requests[0].document, "/a?act=rebuild");
  EXPECT_EQ(requests[0].unparsed_params, "");
  EXPECT_EQ(ClassifyRequest(requests[0]), kCmdHome);
  EXPECT_EQ(requests[1].document, "/x%y#z w");
  EXPECT_EQ(requests[1].unparsed_params, "s=1");
  EXPECT_EQ(LogFileLines().size(), 2u);
  EXPECT_NE(LogFileLines()[0].find("\tHOME\t"), std::string::npos) << LogFileLines()[0];
}

// A target that is no path names nothing there: it is not forwarded, and the chained server is not
// taken for one that failed, so the request after it goes at once.
TEST_F(DaisyChainTest, ARequestWhoseTargetIsNoPathIsNotForwardedAndCostsTheChainNothing) {
  ChainedServer chained;
  ReplaceSettings(Chain("127.0.0.1", chained.port()));
  for (const char* target : {"@x", "*", "example.com:80"}) {
    test::HttpCall call;
    call.target = target;
    test::http_call(port, call);
  }
  Request("/a?act=spl");
  ASSERT_TRUE(test::eventually([&] { return !chained.lines().empty(); }));
  EXPECT_EQ(chained.lines(), std::vector<std::string>{"GET /a?act=spl HTTP/1.1"});
}

// The replay and its log-in name the servers that they have passed, this one last, under a token of
// its own; a request that names it has come round and runs nothing here, and one that has passed too
// many servers runs here but goes no further.
TEST_F(DaisyChainTest, AReplayNamesTheServersItPassedAndOneThatComesBackRunsNothing) {
  ChainedServer chained;
  ReplaceSettings(Chain("127.0.0.1", chained.port(), "ann", "pw"));
  Request("/a?act=spl");
  Drain(chained, 2);
  ASSERT_EQ(chained.requests().size(), 2u);
  const std::string via = chained.requests()[0].header("Via");
  ASSERT_EQ(via.compare(0, 4, "1.1 "), 0) << via;
  const std::string token = via.substr(4);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(token.find_first_of(" ,()"), std::string::npos) << token;
  EXPECT_EQ(chained.requests()[1].header("Via"), via) << "the log-in's and the replay's";
  {
    TDaisyChain other;  // another server's chain has a token of its own
    ChainedServer seen;
    other.Forward(Chain("127.0.0.1", seen.port()), Target("/"));
    ASSERT_TRUE(test::eventually([&seen] { return !seen.requests().empty(); }));
    ASSERT_EQ(seen.requests().size(), 1u);
    EXPECT_NE(seen.requests()[0].header("Via"), via);
  }

  std::string others, eight;
  for (int i = 0; i < 8; ++i) others += "1.1 s" + std::to_string(i) + ", ";
  eight = others.substr(0, others.size() - 2);
  const struct {
    std::string via;
    int status;
    const char* logged;
    std::string forwarded;  // the Via that the chained server gets; empty: nothing reaches it
  } cases[] = {
      {"1.0 proxy (Squid, v4)", 200, "HOME", "1.0 proxy (Squid, v4), " + via},
      {via, 508, "LOOP DETECTED", ""},
      {"1.1 b (a, 1.1 " + token + "), HTTP/1.1 " + token + " (x),1.1 c", 508, "LOOP DETECTED", ""},
      {"1.1 b (1.1 " + token + ")", 200, "HOME", "1.1 b (1.1 " + token + "), " + via},
      {"1.1 " + token + "x", 200, "HOME", "1.1 " + token + "x, " + via},
      {eight, 200, "HOME", eight + ", " + via},
      {others + "1.1 s8", 200, "HOME", ""},
  };
  for (const auto& c : cases) {
    const std::size_t reached = chained.requests().size();
    test::HttpCall call;
    call.target = "/";  // the home page, which asks the player nothing
    call.headers = {{"Via", c.via}};
    EXPECT_EQ(test::http_call(port, call).status, c.status) << c.via;
    EXPECT_NE(LogFileLines().back().find(std::string("\t") + c.logged + "\t"), std::string::npos) << c.via;
    if (c.forwarded.empty()) {
      std::this_thread::sleep_for(200ms);  // proves an absence: nothing goes on
      EXPECT_EQ(chained.requests().size(), reached) << c.via;
      continue;
    }
    Drain(chained, reached + 2);
    ASSERT_EQ(chained.requests().size(), reached + 2) << c.via;
    EXPECT_EQ(chained.requests()[reached].raw_command, "GET /login?uname=ann&pword=pw HTTP/1.1");
    EXPECT_EQ(chained.requests()[reached + 1].raw_command, "GET /? HTTP/1.1");
    EXPECT_EQ(chained.requests()[reached].header("Via"), c.forwarded);
    EXPECT_EQ(chained.requests()[reached + 1].header("Via"), c.forwarded);
  }
}

// A server chained to itself runs each request once: its replay, and its log-in, come back at once.
TEST_F(DaisyChainTest, AServerChainedToItselfRunsEachRequestOnce) {
  for (const char* user : {"", "ann"}) {
    ReplaceSettings(Chain("127.0.0.1", port, user, "pw"));
    const std::size_t before = LogFileLines().size();
    std::chrono::milliseconds took{};
    EXPECT_EQ(Request("/a?act=spl", &took).status, 200);
    // Well within a fetch's bound, which a log-in waiting on itself would take.
    EXPECT_LT(took, kDaisyFetchTimeout - 2s) << user << ": " << took.count() << " ms";
    const std::size_t returned = *user ? 2 : 1;  // the replay, and the log-in before it
    ASSERT_TRUE(test::eventually([&] { return LogFileLines().size() >= before + 1 + returned; })) << user;
    std::this_thread::sleep_for(500ms);  // proves an absence: nothing goes round again
    const std::vector<std::string> lines = LogFileLines();
    ASSERT_EQ(lines.size(), before + 1 + returned) << user;
    const auto logged = [&lines, before](const char* name) {
      return std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(),
                           [name](const std::string& line) { return line.find(name) != std::string::npos; });
    };
    EXPECT_EQ(logged("\tVIEW PLAYLIST\t"), 1) << user;
    EXPECT_EQ(logged("\tLOOP DETECTED\t"), static_cast<std::ptrdiff_t>(returned)) << user;
  }
}

TEST_F(DaisyChainTest, WithoutAUserNameOnlyTheReplayGoesAndTheChainOffSendsNothing) {
  ChainedServer chained;
  ReplaceSettings(Chain("127.0.0.1", chained.port()));
  Request("/");
  Drain(chained, 1);
  TSettingsValues off = Chain("127.0.0.1", chained.port(), "ann", "pw");
  off.EnableDaisy = false;
  ReplaceSettings(off);
  Request("/a?act=spl");
  platform::process_messages();
  EXPECT_EQ(chained.lines(), std::vector<std::string>{"GET /? HTTP/1.1"});
}

TEST_F(DaisyChainTest, AChainedServerThatIsDownNeverAnswersOrHasNoHostLeavesTheLocalAnswersAsTheyWereInTime) {
  const std::string expected = Request("/").body;
  SilentServer silent;
  const TSettingsValues chains[] = {
      Chain("127.0.0.1", ClosedPort(), "ann", "pw"),
      Chain("127.0.0.1", silent.port(), "ann", "pw"),
      Chain("", 80, "ann", "pw"),
  };
  for (const TSettingsValues& chain : chains) {
    ReplaceSettings(chain);
    for (int round = 0; round < 2; ++round) {
      std::chrono::milliseconds took{};
      const test::HttpReply reply = Request("/", &took);
      EXPECT_EQ(reply.status, 200) << chain.DaisyPort;
      EXPECT_EQ(reply.body, expected) << chain.DaisyPort;
      // The log-in's wait, and the fetch under way when this request came.
      EXPECT_LT(took, kDaisyLoginWait + 2s) << chain.DaisyPort << ": " << took.count() << " ms";
    }
  }
}

TEST_F(DaisyChainTest, AStopLetsAWaitingLogInGoOnAtOnce) {
  SilentServer silent;
  ReplaceSettings(Chain("127.0.0.1", silent.port(), "ann", "pw"));
  // Nobody handles the form's messages: the request waits for its log-in until the stop. Its log-in
  // reaching the silent server shows that it has been handed over, and so that it waits.
  auto reply = std::async(std::launch::async, [this] { return test::http_get(port, "/"); });
  ASSERT_TRUE(test::eventually([&silent] { return silent.accepted() > 0; }));
  const auto start = std::chrono::steady_clock::now();
  state->DaisyChain.Stop();
  EXPECT_EQ(reply.get().status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// The player's window thread never fetches: a chained server that takes connections and never answers
// holds none of its messages, a flood of requests is dropped past the one fetch under way (the bound
// of what waits meanwhile is DaisyQueue's), and the quit does not wait for the fetches.
TEST_F(DaisyChainTest, ASilentChainedServerNeverHoldsTheWindowThreadAndAFloodStaysBounded) {
  SilentServer silent;
  ReplaceSettings(Chain("127.0.0.1", silent.port()));  // replays alone, which nobody waits for
  std::atomic<bool> flooding{true};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 16; ++i)
    clients.emplace_back([&] {
      while (flooding)
        if (test::http_get(port, "/").status == 200) ++answered;
    });
  bool handled = false;
  platform::MessageWindow window([&handled](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    handled = true;
    return 0;
  });
  std::chrono::steady_clock::duration slowest{};
  // Longer than a fetch's bound, so the fetch under way fails and the back-off begins meanwhile.
  const auto end = std::chrono::steady_clock::now() + kDaisyFetchTimeout + 2s;
  while (std::chrono::steady_clock::now() < end) {
    handled = false;
    const auto posted = std::chrono::steady_clock::now();
    (void)platform::post_message(window.handle(), platform::kWmUser + 5, 0, 0);
    EXPECT_TRUE(test::eventually([&handled] {
      platform::process_messages();
      return handled;
    }, 20s, 5ms));
    slowest = std::max(slowest, std::chrono::steady_clock::now() - posted);
    std::this_thread::sleep_for(20ms);
  }
  flooding = false;
  for (std::thread& client : clients) client.join();
  EXPECT_LT(slowest, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
  EXPECT_GT(answered, static_cast<int>(kDaisyQueueLimit));
  // Every answered request was handed over; the one fetch failed, and its back-off, longer than the
  // flood, dropped all that waited and all that came after.
  EXPECT_EQ(silent.accepted(), 1);

  // A fetch to a silent server under way, more waiting behind it: the quit waits for none of them.
  SilentServer other;
  ReplaceSettings(Chain("127.0.0.1", other.port()));
  for (int i = 0; i < 10; ++i) Request("/");
  const auto start = std::chrono::steady_clock::now();
  form.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// The chain fetches in hand-over order: once a request for another server has reached it, every
// request handed over before has been fetched or dropped.
TEST_F(DaisyChainTest, AfterAFailedFetchTheChainBacksOffFromThatServerAndDropsWhatWaitsForIt) {
  const unsigned short closed = ClosedPort();
  ChainedServer chained;
  ReplaceSettings(Chain("127.0.0.1", closed));
  Request("/");  // refused at once
  // Another server is not backed off from.
  ReplaceSettings(Chain("127.0.0.1", chained.port()));
  Request("/a?act=spl");
  Drain(chained, 1);
  EXPECT_EQ(chained.lines(), std::vector<std::string>{"GET /a?act=spl HTTP/1.1"});
  // The failed server now answers, but the chain backs off from it: nothing reaches it, nor waits for it.
  ChainedServer listening(0ms, {}, closed);
  ASSERT_EQ(listening.port(), closed);
  ReplaceSettings(Chain("127.0.0.1", closed));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Request("/").status, 200);
  ReplaceSettings(Chain("127.0.0.1", chained.port()));
  Request("/a?act=spl");
  Drain(chained, 2);
  EXPECT_EQ(chained.lines().size(), 2u);
  EXPECT_TRUE(listening.requests().empty()) << listening.lines().front();
}

// More requests than may wait: each one kept has its log-in fetched right before its replay, and
// each one dropped has neither.
TEST(DaisyQueue, AFloodKeepsEachLogInRightBeforeItsReplayAndDropsWhatDoesNotFit) {
  ChainedServer chained(10ms);
  const TSettingsValues settings = Chain("127.0.0.1", chained.port(), "ann", "pw");
  constexpr int kRequests = 3 * static_cast<int>(kDaisyQueueLimit);
  TDaisyChain chain;
  std::vector<std::thread> requests;
  for (int i = 0; i < kRequests; ++i)
    requests.emplace_back([&chain, &settings, i] {
      platform::HttpRequest request;
      request.document = "/r" + std::to_string(i);
      chain.Forward(settings, request);
    });
  for (std::thread& request : requests) request.join();
  // Handed over after the flood, so the chained server has all that was kept of it before the mark.
  // The flood's log-ins have all been fetched, so little can wait and the mark is not dropped.
  chain.Forward(Chain("127.0.0.1", chained.port()), Target("/mark"));
  ASSERT_TRUE(test::eventually([&] { return !chained.lines().empty() && chained.lines().back() == "GET /mark? HTTP/1.1"; },
                               30s));
  std::vector<std::string> lines = chained.lines();
  lines.pop_back();
  EXPECT_EQ(lines.size() % 2, 0u) << "each request kept has its log-in and its replay, each dropped neither";
  EXPECT_LT(lines.size(), 2u * kRequests) << "some were dropped";
  std::set<std::string> replays;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    EXPECT_EQ(lines[i], "GET /login?uname=ann&pword=pw HTTP/1.1") << i;
    EXPECT_EQ(lines[i + 1].compare(0, 6, "GET /r"), 0) << lines[i + 1];
    replays.insert(lines[i + 1]);
  }
  EXPECT_EQ(replays.size(), lines.size() / 2) << "each replay once";
}

// While one fetch is under way no more than the bound wait behind it: of a flood, the first after it
// are fetched in order, and the rest are dropped.
TEST(DaisyQueue, AFloodWhileAFetchIsUnderWayKeepsTheBoundWaiting) {
  std::atomic<bool> held{true};
  test::ScriptedServer server([&held](test::Conversation& client) {
    client.read_until("\r\n\r\n");
    for (int i = 0; held && i < 200; ++i) client.pause(10ms);  // well within a fetch's bound
    client.write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  });
  const TSettingsValues settings = Chain("127.0.0.1", server.port());  // replays alone: nobody waits
  TDaisyChain chain;
  chain.Forward(settings, Target("/r0"));
  ASSERT_TRUE(test::eventually([&server] { return server.connections() == 1; }));
  constexpr int kRequests = 3 * static_cast<int>(kDaisyQueueLimit);
  for (int i = 1; i < kRequests; ++i) chain.Forward(settings, Target("/r" + std::to_string(i)));
  held = false;
  chain.Forward(settings, Target("/mark"));  // dropped while the flood waits; tried again below
  ASSERT_TRUE(test::eventually([&] {
    if (server.received().find("GET /mark?") != std::string::npos) return true;
    chain.Forward(settings, Target("/mark"));
    return false;
  }, 20s));
  std::string expected;
  for (std::size_t i = 0; i <= kDaisyQueueLimit; ++i) expected += "GET /r" + std::to_string(i) + "? HTTP/1.1\r\n";
  std::string fetched;
  const std::string received = server.received();
  for (std::size_t at = 0; (at = received.find("GET /r", at)) != std::string::npos; at = received.find("\r\n", at) + 2)
    fetched += received.substr(at, received.find("\r\n", at) + 2 - at);
  EXPECT_EQ(fetched, expected);
}

}  // namespace
}  // namespace tarvel::plugin
