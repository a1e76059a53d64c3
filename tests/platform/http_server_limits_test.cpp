// The server under load and shortage: a bounded pool of workers, a connection limit, a session limit,
// and a process short of descriptors.
#include "tarvel/platform/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
extern char** environ;
#endif

#include "test_support.h"

namespace tarvel::platform {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using test::http_get;
using Clock = std::chrono::steady_clock;

// Client connections that send nothing, each one held open until the object goes.
struct IdleClients {
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> sockets;

  // As many as connect; a connection the system refuses is not kept.
  void open(unsigned short port, int count) {
    for (int i = 0; i < count; ++i) {
      auto socket = std::make_unique<tcp::socket>(io);
      boost::system::error_code error;
      socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
      if (!error) sockets.push_back(std::move(socket));
    }
  }
};

bool eventually(const std::function<bool()>& holds, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto end = Clock::now() + bound;
  while (Clock::now() < end) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return holds();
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

// Past the limit a connection is answered 503 and counted; once connections close, requests are
// served again.
TEST(HttpServerLimits, ConnectionsPastTheLimitAreAnswered503AndCounted) {
  auto server = loopback_server(0, 5);
  ASSERT_EQ(server->start(), std::error_code());
  EXPECT_EQ(server->connection_limit(), 5u);
  {
    IdleClients idle;
    idle.open(server->bound_port(), 5);
    ASSERT_TRUE(eventually([&] { return server->open_connections() == 5; }));
    const test::HttpReply refused = http_get(server->bound_port(), "/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(server->counters().refused_connections, 1u);
  }
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 0; }));
  EXPECT_EQ(http_get(server->bound_port(), "/y").body, "page of /y");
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
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  });
  const auto before = Clock::now();
  server->stop();
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
  releaser.join();
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(server->open_connections(), 0u);
}

// New sessions past the limit end the longest idle one; one that was used since stays.
TEST(HttpServerLimits, SessionsPastTheLimitEndTheLongestIdleFirst) {
  auto server = loopback_server();
  server->set_session_limit(3);
  std::mutex mutex;
  std::vector<std::string> ended;
  server->set_session_ended([&](const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex);
    ended.push_back(id);
  });
  ASSERT_EQ(server->start(), std::error_code());
  const unsigned short port = server->bound_port();
  const std::string a = http_get(port, "/").cookie("IDHTTPSESSIONID");
  const std::string b = http_get(port, "/").cookie("IDHTTPSESSIONID");
  const std::string c = http_get(port, "/").cookie("IDHTTPSESSIONID");
  EXPECT_EQ(http_get(port, "/", a).cookie("IDHTTPSESSIONID"), "");  // a is used again: b is now the oldest
  const std::string d = http_get(port, "/").cookie("IDHTTPSESSIONID");
  EXPECT_EQ(server->session_count(), 3u);
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(ended, std::vector<std::string>{b});
  }
  EXPECT_EQ(http_get(port, "/", a).cookie("IDHTTPSESSIONID"), "");
  EXPECT_NE(http_get(port, "/", b).cookie("IDHTTPSESSIONID"), "");  // b is gone: a new session
  server->stop();
}

#ifndef _WIN32
// The child half of the next test: serves under the descriptor limit its parent set, prints its port,
// and stops when its standard input ends.
TEST(HttpServerLowDescriptors, Child) {
  if (!std::getenv("TARVEL_TEST_SERVER_CHILD")) GTEST_SKIP() << "run by LowDescriptorLimitCostsConnectionsOnly";
  auto server = loopback_server();
  ASSERT_EQ(server->start(), std::error_code());
  std::printf("port %u\n", server->bound_port());
  std::fflush(stdout);
  char sink[64];
  while (::read(0, sink, sizeof sink) > 0) {
  }
  server->stop();
  std::printf("stopped\n");
  std::fflush(stdout);
}

// Forty descriptors in all and a hundred connections: the server refuses or loses some of them, goes
// on serving once they close, and stops at once.
TEST(HttpServerLowDescriptors, LowDescriptorLimitCostsConnectionsOnly) {
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  posix_spawn_file_actions_addclose(&actions, to_child[1]);
  posix_spawn_file_actions_addclose(&actions, from_child[0]);
  std::vector<std::string> environment;
  for (char** each = environ; *each; ++each) environment.push_back(*each);
  environment.push_back("TARVEL_TEST_SERVER_CHILD=1");
  std::vector<char*> envp;
  for (std::string& each : environment) envp.push_back(each.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const char* argv[] = {"/bin/sh", "-c", "ulimit -n 40 && exec \"$0\" --gtest_filter=HttpServerLowDescriptors.Child",
                        self.c_str(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  FILE* output = ::fdopen(from_child[0], "r");
  unsigned port = 0;
  char line[256];
  while (port == 0 && std::fgets(line, sizeof line, output)) std::sscanf(line, "port %u", &port);
  ASSERT_NE(port, 0u);

  // A server that has served before the crowd comes, as one in use has.
  EXPECT_EQ(http_get(static_cast<unsigned short>(port), "/first").body, "page of /first");
  {
    IdleClients idle;
    idle.open(static_cast<unsigned short>(port), 100);
    // Whatever the child could not take, it is still alive and answers once the crowd has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(eventually([&] { return http_get(static_cast<unsigned short>(port), "/z").body == "page of /z"; }));

  ::close(to_child[1]);
  const auto before = Clock::now();
  bool stopped = false;
  while (std::fgets(line, sizeof line, output)) stopped = stopped || std::string(line) == "stopped\n";
  std::fclose(output);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
}
#endif

}  // namespace
}  // namespace tarvel::platform
