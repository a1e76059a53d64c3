// The server under load and shortage: a bounded pool of workers, clients that read their answers
// slowly or not at all, a connection limit, a session limit, and a process short of descriptors.
#include "tarvel/platform/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
extern char** environ;
#endif

#include "tarvel/platform/file_streams.h"
#include "eventually.h"
#include "session_probe.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using test::eventually;
using test::http_get;
using Clock = std::chrono::steady_clock;

// Client connections that send nothing, each one held open until the object goes.
struct IdleClients {
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> sockets;

  // As many as connect, from these addresses in turn; a connection the system refuses is not kept.
  void open(unsigned short port, int count, const std::vector<std::string>& from = {"127.0.0.1"}) {
    for (int i = 0; i < count; ++i) {
      auto socket = std::make_unique<tcp::socket>(io);
      boost::system::error_code error;
      socket->open(tcp::v4(), error);
      if (!error) socket->bind(tcp::endpoint(asio::ip::make_address(from[i % from.size()]), 0), error);
      if (!error) socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
      if (!error) sockets.push_back(std::move(socket));
    }
  }

  // What the server sent on that connection until it closed it, within the bound.
  std::string read_until_closed(std::size_t index) {
    tcp::socket& socket = *sockets.at(index);
    socket.non_blocking(true);
    std::string received;
    // Each look takes everything that has come; the connection's end is an error other than "nothing yet".
    eventually([&] {
      for (;;) {
        char chunk[4096];
        boost::system::error_code error;
        received.append(chunk, socket.read_some(asio::buffer(chunk), error));
        if (error == asio::error::would_block || error == asio::error::try_again) return false;
        if (error) return true;
      }
    });
    return received;
  }
};

// The addresses 127.0.0.<first> and on, `count` of them.
std::vector<std::string> loopback_addresses(int first, int count) {
  std::vector<std::string> made;
  for (int n = first; n < first + count; ++n) made.push_back("127.0.0." + std::to_string(n));
  return made;
}

test::HttpReply get_from(unsigned short port, const std::string& address, const std::string& target,
                         const std::string& cookie = "") {
  test::HttpCall call;
  call.local_address = address;
  call.target = target;
  call.cookie = cookie;
  return test::http_call(port, call);
}

std::unique_ptr<HttpServer> loopback_server(std::size_t workers = 0, std::size_t connections = 0) {
  auto server = std::make_unique<HttpServer>();
  server->set_bind_address("127.0.0.1");
  server->set_default_port(0);
  if (workers) server->set_worker_count(workers);
  if (connections) server->set_connection_limit(connections);
  server->set_handler([](const HttpRequest& request, HttpResponse& response) {
    response.content_text = "page of " + request.document;
  });
  return server;
}

// A client that asks for a target and takes its answer at a pace of its own, with a small receive
// buffer, so that what it does not read stays with the server.
struct SlowReader {
  asio::io_context io;
  tcp::socket socket{io};
  std::string head;         // the answer's head, up to and with the blank line
  std::uint64_t body = 0;   // body bytes read
  bool closed = false;      // the server closed the connection

  SlowReader(unsigned short port, const std::string& target, const std::string& from = "127.0.0.1") {
    socket.open(tcp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(16 * 1024));
    socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(socket, asio::buffer("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    socket.non_blocking(true);
  }

  // Reads what has come, `most` bytes at most; gives how many.
  std::size_t take(std::size_t most) {
    std::vector<char> chunk(most);
    boost::system::error_code error;
    const std::size_t got = socket.read_some(asio::buffer(chunk), error);
    if (error == asio::error::would_block || error == asio::error::try_again) return 0;
    if (error) closed = true;
    std::size_t at = 0;
    if (head.find("\r\n\r\n") == std::string::npos) {
      head.append(chunk.data(), got);
      const std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) return got;
      at = got - (head.size() - (end + 4));
      head.resize(end + 4);
    }
    body += got - at;
    return got;
  }

  // Until the head has come, within the bound; the body is then left unread.
  bool wait_head() {
    auto has_head = [&] { return head.find("\r\n\r\n") != std::string::npos; };
    eventually([&] {
      while (!has_head() && !closed && take(512) != 0) {
      }
      return has_head() || closed;
    }, std::chrono::seconds(20), std::chrono::milliseconds(5));
    return has_head();
  }

  // Reads at most `rate` bytes a second (0: as fast as it comes) until the server closes or the time
  // is out; true when the server closed.
  bool read_until_closed(std::uint64_t rate, Clock::duration bound) {
    const auto start = Clock::now();
    const auto end = start + bound;
    std::uint64_t taken = 0;
    while (!closed && Clock::now() < end) {
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (rate != 0 && taken >= seconds * static_cast<double>(rate)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const std::size_t got = take(16 * 1024);
      taken += got;
      if (got == 0 && !closed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return closed;
  }
};

// A file of that size in a scratch folder of its own, which goes with the object.
struct BigFile {
  BigFile(const std::string& tag, std::uint64_t size) : folder(test::make_scratch_folder(tag)), path(folder + "big.bin") {
    std::ofstream(test::native(path), std::ios::binary).put('x');
    std::filesystem::resize_file(test::native(path), size);
  }
  ~BigFile() {
    std::error_code ignored;
    std::filesystem::remove_all(test::native(folder), ignored);
  }
  std::string folder, path;
};

// What became of the served files' handles when after_sent ran, and what it was told of the answers.
struct ServedFiles {
  std::mutex mutex;
  int sent = 0;          // after_sent calls
  int still_open = 0;    // of them, with the file's handle still held by the server
  int whole = 0;         // of them, for an answer whose last byte went to the system
};

// A loopback server, not yet started, on which "/big" serves the file from a handle the handler opens,
// and after_sent tells whether the server still held it; any other path is a short page.
std::unique_ptr<HttpServer> big_file_server(const std::string& path, ServedFiles& files, std::size_t workers,
                                            std::size_t connections = 0) {
  auto server = loopback_server(workers, connections);
  server->set_handler([path, &files](const HttpRequest& request, HttpResponse& response) {
    if (request.document != "/big") {
      response.content_text = "page of " + request.document;
      return;
    }
    auto file = std::make_shared<OpenFile>();
    if (file->open(path, FileAccess::read, FileShare::read)) throw std::runtime_error("cannot open " + path);
    std::weak_ptr<OpenFile> watch = file;
    response.content_type = "application/octet-stream";
    response.served_file_handle = std::move(file);
    response.after_sent = [watch, &files](bool whole) {
      std::lock_guard<std::mutex> lock(files.mutex);
      ++files.sent;
      if (!watch.expired()) ++files.still_open;
      if (whole) ++files.whole;
    };
  });
  return server;
}

int sent_count(ServedFiles& files) {
  std::lock_guard<std::mutex> lock(files.mutex);
  return files.sent;
}

// Connections that never send a request occupy no worker: with two workers and fifty silent
// connections a request is still answered at once.
TEST(HttpServerLimits, SilentConnectionsHoldNoWorker) {
  auto server = loopback_server(2);
  ASSERT_EQ(server->start(), std::error_code());
  IdleClients idle;
  idle.open(server->bound_port(), 50);
  ASSERT_EQ(idle.sockets.size(), 50u);
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 50; }));
  const auto before = Clock::now();
  EXPECT_EQ(http_get(server->bound_port(), "/x").body, "page of /x");
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
  server->stop();
  EXPECT_EQ(server->open_connections(), 0u);
}

// Clients that ask for a large file and do not read it (three for every worker) hold no worker: a page
// is still answered at once, and another such client still gets its answer begun.
TEST(HttpServerLimits, ClientsThatDoNotReadTheirFilesHoldNoWorker) {
  const BigFile file("http-unread", 64 << 20);
  ServedFiles files;
  auto server = big_file_server(file.path, files, 2);
  ASSERT_EQ(server->start(), std::error_code());
  std::vector<std::unique_ptr<SlowReader>> readers;
  for (int i = 0; i < 6; ++i) {
    readers.push_back(std::make_unique<SlowReader>(server->bound_port(), "/big"));
    ASSERT_TRUE(readers.back()->wait_head()) << i;
    EXPECT_EQ(readers.back()->head.find("HTTP/1.1 200"), 0u) << readers.back()->head;
  }
  EXPECT_EQ(http_get(server->bound_port(), "/x").body, "page of /x");
  SlowReader another(server->bound_port(), "/big");
  EXPECT_TRUE(another.wait_head());
  EXPECT_EQ(sent_count(files), 0);  // every answer is still being written
  const auto before = Clock::now();
  server->stop();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
  std::lock_guard<std::mutex> lock(files.mutex);
  EXPECT_EQ(files.sent, 7);  // the stop ended each answer in order, its file closed first
  EXPECT_EQ(files.still_open, 0);
  EXPECT_EQ(files.whole, 0) << "each was cut short";
}

// A client that closes its connection after a part of its file is told apart from one that took it
// all: the answer's last step hears that it was cut short, at once, with no deadline to wait for.
TEST(HttpServerLimits, AnAnswerThatTheClientBreaksOffIsNotWhole) {
  const BigFile file("http-broken", 16 << 20);
  ServedFiles files;
  auto server = big_file_server(file.path, files, 2);
  ASSERT_EQ(server->start(), std::error_code());
  {
    SlowReader leaving(server->bound_port(), "/big");
    ASSERT_TRUE(leaving.wait_head());
    ASSERT_TRUE(eventually([&] { leaving.take(64 * 1024); return leaving.body >= (1u << 20) || leaving.closed; }));
  }  // closed after a megabyte
  ASSERT_TRUE(eventually([&] { return sent_count(files) == 1; }, std::chrono::seconds(20)));
  SlowReader taking(server->bound_port(), "/big");
  ASSERT_TRUE(taking.wait_head());
  EXPECT_TRUE(taking.read_until_closed(0, std::chrono::seconds(60)));
  EXPECT_EQ(taking.body, 16u << 20);
  EXPECT_TRUE(eventually([&] { return sent_count(files) == 2; }));
  server->stop();
  std::lock_guard<std::mutex> lock(files.mutex);
  EXPECT_EQ(files.whole, 1) << "only the answer that went out whole";
  EXPECT_EQ(files.still_open, 0);
}

// A client that stops reading is cut off once a period passes in which it took less than the send
// floor; one that reads slowly but above it gets the whole file, though the system buffers megabytes
// for it and takes more only once a good part of them has gone. Either way the file is closed before
// after_sent runs.
TEST(HttpServerLimits, TheSendFloorCutsAStalledClientAndKeepsASlowOne) {
#ifdef _WIN32
  // Win32 does not tell what the client has acknowledged, only what the system took: the reader is
  // fast enough that the system takes more within every period.
  const std::uint64_t size = 16 << 20, rate = 4 << 20;
  const std::chrono::milliseconds period(1000);
#else
  const std::uint64_t size = 4 << 20, rate = 1 << 20;
  const std::chrono::milliseconds period(500);
#endif
  const BigFile file("http-floor", size);
  ServedFiles files;
  auto server = big_file_server(file.path, files, 2);
  server->set_send_floor(64 * 1024, period);
  ASSERT_EQ(server->start(), std::error_code());

  SlowReader stalled(server->bound_port(), "/big");
  ASSERT_TRUE(stalled.wait_head());
  ASSERT_TRUE(eventually([&] { return sent_count(files) == 1; }));  // it took nothing, and the server let go
  EXPECT_TRUE(stalled.read_until_closed(0, std::chrono::seconds(20)));
  EXPECT_LT(stalled.body, size);

  SlowReader steady(server->bound_port(), "/big");
  ASSERT_TRUE(steady.wait_head());
  EXPECT_TRUE(steady.read_until_closed(rate, std::chrono::seconds(60)));
  EXPECT_EQ(steady.body, size);
  EXPECT_TRUE(eventually([&] { return sent_count(files) == 2; }));
  server->stop();
  std::lock_guard<std::mutex> lock(files.mutex);
  EXPECT_EQ(files.still_open, 0);
  EXPECT_EQ(files.whole, 1) << "the steady reader's, not the stalled one's";
}

// Past the limit a connection is answered 503 and counted; once connections close, requests are
// served again.
TEST(HttpServerLimits, ConnectionsPastTheLimitAreAnswered503AndCounted) {
  auto server = loopback_server(0, 5);
  ASSERT_EQ(server->start(), std::error_code());
  EXPECT_EQ(server->connection_limit(), 5u);
  {
    IdleClients idle;
    idle.open(server->bound_port(), 5, loopback_addresses(11, 5));
    ASSERT_TRUE(eventually([&] { return server->open_connections() == 5; }));
    const test::HttpReply refused = get_from(server->bound_port(), "127.0.0.11", "/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(server->counters().refused_connections, 1u);
  }
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 0; }));
  EXPECT_EQ(http_get(server->bound_port(), "/y").body, "page of /y");
}

// One address that opens connections and sends nothing holds at most a quarter of the slots: the rest
// of its connections are answered 503, and a client of another address is served.
TEST(HttpServerLimits, OneAddressHoldsAtMostAQuarterOfTheConnections) {
  auto server = loopback_server(0, 40);
  ASSERT_EQ(server->start(), std::error_code());
  const unsigned short port = server->bound_port();
  IdleClients flood;
  flood.open(port, 40, {"127.0.0.5"});
  // A loaded system may refuse a connect or two of the flood; those never reached the server.
  const std::size_t connected = flood.sockets.size();
  ASSERT_GT(connected, 20u);
  ASSERT_TRUE(eventually([&] { return server->counters().refused_connections == connected - 10; }))
      << server->open_connections() << " open, " << server->counters().refused_connections << " refused";
  EXPECT_EQ(server->open_connections(), 10u);
  EXPECT_EQ(get_from(port, "127.0.0.1", "/admin").body, "page of /admin");
  EXPECT_EQ(get_from(port, "127.0.0.5", "/more").status, 503);
  server->stop();
}

// At the limit, a client of an address that holds fewer takes the place of a connection that has not
// sent its request, of the address that holds the most (of those that hold as many, the one that has
// waited longest), and that connection is answered 503; answers being written keep their places, so
// with nothing but them the newcomer is answered 503.
TEST(HttpServerLimits, AtTheLimitANewcomerTakesThePlaceOfOneThatSentNothing) {
  const BigFile file("http-places", 64 << 20);
  ServedFiles files;
  auto server = big_file_server(file.path, files, 0, 8);  // a share of 2
  ASSERT_EQ(server->start(), std::error_code());
  const unsigned short port = server->bound_port();
  auto open = [&](IdleClients& clients, const std::string& address, std::size_t open_after) {
    clients.open(port, 1, {address});
    ASSERT_TRUE(eventually([&] { return server->open_connections() == open_after; })) << address;
  };
  std::vector<std::unique_ptr<SlowReader>> readers;
  auto read_from = [&](const std::string& address) {
    readers.push_back(std::make_unique<SlowReader>(port, "/big", address));
    ASSERT_TRUE(readers.back()->wait_head()) << address;
  };
  for (const char* address : {"127.0.0.5", "127.0.0.5", "127.0.0.6", "127.0.0.6"}) read_from(address);
  {
    IdleClients idle;
    open(idle, "127.0.0.8", 5);  // one at a time, so that the order of their waiting is known
    open(idle, "127.0.0.7", 6);
    open(idle, "127.0.0.7", 7);
    open(idle, "127.0.0.8", 8);
    EXPECT_EQ(get_from(port, "127.0.0.1", "/x").body, "page of /x");
    EXPECT_EQ(idle.read_until_closed(0).find("HTTP/1.1 503"), 0u);
    EXPECT_EQ(server->counters().displaced_connections, 1u);
    EXPECT_TRUE(eventually([&] { return server->open_connections() == 7; }));  // the others still wait
  }
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 4; }));
  for (const char* address : {"127.0.0.7", "127.0.0.7", "127.0.0.8", "127.0.0.8"}) read_from(address);
  EXPECT_EQ(get_from(port, "127.0.0.1", "/y").status, 503);
  EXPECT_EQ(server->counters().displaced_connections, 1u);
  EXPECT_EQ(sent_count(files), 0);  // no answer was cut
  for (auto& reader : readers) {
    // Each still being written: more comes once the server's I/O thread has refilled the socket.
    EXPECT_TRUE(eventually([&] { return reader->take(16 * 1024) > 0; }));
    EXPECT_FALSE(reader->closed);
  }
  server->stop();
}

// A stop waits for the request that a worker runs, never for those still queued behind it.
TEST(HttpServerLimits, StopDropsRequestsNoWorkerHasBegun) {
  auto server = loopback_server(1);
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::atomic<int> handled{0};
  server->set_handler([&](const HttpRequest&, HttpResponse& response) {
    ++handled;
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return release; });
    response.content_text = "late";
  });
  ASSERT_EQ(server->start(), std::error_code());
  const unsigned short port = server->bound_port();
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) clients.emplace_back([port] { http_get(port, "/"); });
  ASSERT_TRUE(eventually([&] { return handled == 1 && server->open_connections() == 4; }));
  // The running request is let go once the stop has dropped the three queued ones: the stop is then
  // under way, so a worker let go earlier could not begin another before it.
  std::atomic<bool> dropped{false};
  std::thread releaser([&] {
    dropped = eventually([&] { return server->open_connections() == 1; });
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  });
  const auto before = Clock::now();
  server->stop();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
  releaser.join();
  EXPECT_TRUE(dropped) << "the queued requests were not dropped while the running one was held";
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(server->open_connections(), 0u);
}

// New sessions past the limit end the longest idle one; one that was used since stays.
TEST(HttpServerLimits, SessionsPastTheLimitEndTheLongestIdleFirst) {
  auto server = loopback_server();
  server->set_session_limit(3);
  const auto ended = std::make_shared<test::EndedSessions>();
  test::give_sessions_probes(*server, ended);
  ASSERT_EQ(server->start(), std::error_code());
  const unsigned short port = server->bound_port();
  const std::string a = http_get(port, "/").cookie("IDHTTPSESSIONID");
  const std::string b = http_get(port, "/").cookie("IDHTTPSESSIONID");
  const std::string c = http_get(port, "/").cookie("IDHTTPSESSIONID");
  EXPECT_EQ(http_get(port, "/", a).cookie("IDHTTPSESSIONID"), "");  // a is used again: b is now the oldest
  const std::string d = http_get(port, "/").cookie("IDHTTPSESSIONID");
  EXPECT_EQ(server->session_count(), 3u);
  EXPECT_TRUE(ended->wait_for(b));
  EXPECT_EQ(ended->ids(), std::vector<std::string>{b});
  EXPECT_EQ(http_get(port, "/", a).cookie("IDHTTPSESSIONID"), "");
  EXPECT_NE(http_get(port, "/", b).cookie("IDHTTPSESSIONID"), "");  // b is gone: a new session
  server->stop();
}

// Through the server: a flood of requests without a cookie, from the address of a held session and from
// a third one, ends neither the held session nor the plain session of another address; once the held
// session's latest answer no longer holds it, a flood from its own address may end it.
TEST(HttpServerLimits, AFloodEndsNeitherAHeldSessionNorAnotherAddresssSession) {
  auto server = loopback_server();
  server->set_session_limit(8);
  test::give_sessions_probes(*server, std::make_shared<test::EndedSessions>());
  server->set_handler([](const HttpRequest& request, HttpResponse& response) {
    test::probe_of(request).hold = request.document == "/login";
    response.content_text = "page of " + request.document;
  });
  ASSERT_EQ(server->start(), std::error_code());
  const unsigned short port = server->bound_port();
  auto from = [port](const std::string& address, const std::string& target, const std::string& cookie = "") {
    return get_from(port, address, target, cookie);
  };
  const std::string held = from("127.0.0.1", "/login").cookie("IDHTTPSESSIONID");
  const std::string other = from("127.0.0.2", "/").cookie("IDHTTPSESSIONID");
  ASSERT_FALSE(held.empty());
  ASSERT_FALSE(other.empty());
  for (const char* flooder : {"127.0.0.3", "127.0.0.1"}) {
    for (int i = 0; i < 40; ++i) ASSERT_EQ(from(flooder, "/").status, 200) << flooder << " " << i;
    EXPECT_EQ(server->session_count(), 8u);
    const test::HttpReply again = from("127.0.0.1", "/login", held);  // its latest answer holds it still
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.header("Set-Cookie"), "") << "the held session ended in the flood from " << flooder;
    EXPECT_EQ(from("127.0.0.2", "/", other).header("Set-Cookie"), "")
        << "another address's session ended in the flood from " << flooder;
  }
  EXPECT_EQ(from("127.0.0.1", "/logout", held).header("Set-Cookie"), "");  // no longer held
  for (int i = 0; i < 40; ++i) from("127.0.0.1", "/");
  EXPECT_NE(from("127.0.0.1", "/", held).header("Set-Cookie"), "");
  EXPECT_EQ(from("127.0.0.2", "/", other).header("Set-Cookie"), "");
  server->stop();
}

// A page that failed is replaced by the server's 500 answer, but what the request did to its session's
// record still counts.
TEST(HttpServerLimits, AHandlerThatThrowsKeepsWhatItDidToTheSession) {
  auto server = loopback_server();
  server->set_session_limit(4);
  test::give_sessions_probes(*server, std::make_shared<test::EndedSessions>());
  server->set_handler([](const HttpRequest& request, HttpResponse& response) {
    test::probe_of(request).hold = request.document == "/held";
    if (request.query == "fail") throw std::runtime_error("the page failed");
  });
  ASSERT_EQ(server->start(), std::error_code());
  test::HttpCall call;
  call.target = "/held?fail";
  const test::HttpReply failed = test::http_call(server->bound_port(), call);
  EXPECT_EQ(failed.status, 500);
  const std::string held = failed.cookie("IDHTTPSESSIONID");
  ASSERT_FALSE(held.empty());
  call.target = "/";
  for (int i = 0; i < 20; ++i) test::http_call(server->bound_port(), call);
  call.cookie = held;
  EXPECT_EQ(test::http_call(server->bound_port(), call).header("Set-Cookie"), "") << "the held session ended";
  server->stop();
}

#ifndef _WIN32
// The child half of the tests below: serves under the descriptor limit its parent set, holding as many
// descriptors more as TARVEL_TEST_SERVER_HOLD says (as a program that embeds the server holds its
// own) and with the connection limit TARVEL_TEST_SERVER_CONNECTIONS (0: the default); prints its port,
// and stops when its standard input ends.
TEST(HttpServerLowDescriptors, Child) {
  if (!std::getenv("TARVEL_TEST_SERVER_CHILD")) GTEST_SKIP() << "run by the tests below";
  std::vector<int> held;
  for (int i = std::atoi(std::getenv("TARVEL_TEST_SERVER_HOLD")); i > 0; --i) held.push_back(::open("/dev/null", O_RDONLY));
  auto server = loopback_server(0, static_cast<std::size_t>(std::atoi(std::getenv("TARVEL_TEST_SERVER_CONNECTIONS"))));
  ASSERT_EQ(server->start(), std::error_code());
  std::printf("port %u\n", server->bound_port());
  std::fflush(stdout);
  char sink[64];
  while (::read(0, sink, sizeof sink) > 0) {
  }
  server->stop();
  for (int descriptor : held) ::close(descriptor);
  std::printf("stopped\n");
  std::fflush(stdout);
}

// This test program serving in a child process under a descriptor limit.
class ChildServer {
 public:
  ChildServer(int descriptors, int hold, int connections) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::vector<std::string> environment;
    for (char** each = environ; *each; ++each) environment.push_back(*each);
    environment.push_back("TARVEL_TEST_SERVER_CHILD=1");
    environment.push_back("TARVEL_TEST_SERVER_HOLD=" + std::to_string(hold));
    environment.push_back("TARVEL_TEST_SERVER_CONNECTIONS=" + std::to_string(connections));
    std::vector<char*> envp;
    for (std::string& each : environment) envp.push_back(each.data());
    envp.push_back(nullptr);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string script =
        "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" --gtest_filter=HttpServerLowDescriptors.Child";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), self.c_str(), nullptr};
    const int spawned =
        posix_spawn(&child_, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = to_child[1];
    output_ = ::fdopen(from_child[0], "r");
    if (spawned != 0) child_ = 0;
    unsigned port = 0;
    char line[256];
    while (child_ != 0 && port == 0 && std::fgets(line, sizeof line, output_)) std::sscanf(line, "port %u", &port);
    port_ = static_cast<unsigned short>(port);
  }
  ~ChildServer() {
    if (child_ != 0) stop();
  }

  unsigned short port() const { return port_; }

  // Ends the child's standard input; true when it stopped cleanly, within ten seconds.
  bool stop() {
    ::close(input_);
    const auto before = Clock::now();
    bool stopped = false;
    char line[256];
    while (std::fgets(line, sizeof line, output_)) stopped = stopped || std::string(line) == "stopped\n";
    std::fclose(output_);
    int status = 0;
    const bool waited = ::waitpid(child_, &status, 0) == child_;
    child_ = 0;
    return waited && stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           Clock::now() - before < std::chrono::seconds(10);
  }

 private:
  pid_t child_ = 0;
  int input_ = -1;
  FILE* output_ = nullptr;
  unsigned short port_ = 0;
};

// Forty descriptors in all and a hundred connections from ten addresses: the server refuses or loses
// some of them, goes on serving once they close, and stops at once.
TEST(HttpServerLowDescriptors, LowDescriptorLimitCostsConnectionsOnly) {
  ChildServer child(40, 0, 0);
  const unsigned short port = child.port();
  ASSERT_NE(port, 0u);

  // A server that has served before the crowd comes, as one in use has.
  EXPECT_EQ(http_get(port, "/first").body, "page of /first");
  {
    IdleClients idle;
    idle.open(port, 100, loopback_addresses(20, 10));
    // The crowd stays a while, with nothing to wait for: the child meets its limit meanwhile, which
    // must neither end it nor keep it from answering once the crowd has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(eventually([&] { return http_get(port, "/z").body == "page of /z"; }));
  EXPECT_TRUE(child.stop());
}

// Eighty descriptors, of which the program holds twenty beside the server, and a crowd of silent
// connections from ten addresses that would take every one left: a client that comes meanwhile is answered, with its page
// or with 503, never with silence. With the limit from the descriptors the server leaves room for what
// the program holds; with a limit above them, a descriptor kept in reserve lets it accept and refuse.
TEST(HttpServerLowDescriptors, AClientIsAnsweredWhileACrowdHoldsTheDescriptors) {
  for (int connections : {0, 1000}) {
    ChildServer child(80, 20, connections);
    const unsigned short port = child.port();
    ASSERT_NE(port, 0u) << connections;
    EXPECT_EQ(http_get(port, "/first").body, "page of /first");
    {
      IdleClients idle;
      idle.open(port, 100, loopback_addresses(20, 10));
      for (int i = 0; i < 3; ++i) {
        test::HttpCall call;
        call.target = "/during";
        call.timeout_ms = 5000;
        const test::HttpReply reply = test::http_call(port, call);
        EXPECT_TRUE(reply.status == 200 || reply.status == 503) << "limit " << connections << ": status " << reply.status;
      }
    }
    EXPECT_TRUE(eventually([&] { return http_get(port, "/z").body == "page of /z"; }));
    EXPECT_TRUE(child.stop()) << connections;
  }
}
#endif

}  // namespace
}  // namespace tarvel::platform
