/*
 * Runs a loopback acceptor on its own io_context thread and gives each accepted connection a
 * thread that runs the script on a SocketConversation. Every conversation drives its own context
 * one step at a time through wait, so each read, write or accept is bounded by kBound and gives up
 * once the destructor sets stopping. State is shared by the server, the acceptor's handlers and
 * every conversation, and its mutex guards the script threads, the connection count and received.
 */
#include "scripted_server.h"

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio.hpp>

namespace tarvel::test {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
// kBound limits each single read, write or accept. kRound is the slice of every wait and pause, so
// stopping is noticed within about that time.
constexpr std::chrono::seconds kBound{15};
constexpr std::chrono::milliseconds kRound{20};
}  // namespace

struct ScriptedServer::State {
  Script script;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;
  std::atomic<bool> stopping{false};
  // Marked mutable so the const readers connections() and received() can lock it.
  mutable std::mutex mutex;
  std::list<std::thread> scripts;
  std::string received;
  int connections = 0;
  unsigned short port = 0;
};

namespace {

class SocketConversation final : public Conversation {
 public:
  // The context is shared, so that it outlives every socket made on it, moved-from ones included.
  SocketConversation(std::shared_ptr<ScriptedServer::State> state, std::shared_ptr<asio::io_context> io,
                     tcp::socket socket)
      : state_(std::move(state)), io_(std::move(io)), socket_(std::move(socket)) {}
  // Shutting down both ways before closing gives the client an orderly end-of-file. Errors are
  // ignored since the peer may already be gone.
  ~SocketConversation() override {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  // Serves from pending_ first and reads more only while the text is not there yet. Bytes after
  // the text stay in pending_ for the next call.
  std::string read_until(const std::string& text) override {
    for (;;) {
      const std::size_t at = pending_.find(text);
      if (at != std::string::npos) {
        std::string taken = pending_.substr(0, at + text.size());
        pending_.erase(0, at + text.size());
        return taken;
      }
      char chunk[4096];
      std::size_t count = 0;
      error_code error;
      // The handler writes into locals of this frame; wait does not return before the handler has
      // run, so they are still alive then.
      bool completed = wait([&](bool& done) {
        socket_.async_read_some(asio::buffer(chunk), [&](const error_code& e, std::size_t n) {
          error = e;
          count = n;
          done = true;
        });
      });
      {
        std::lock_guard<std::mutex> lock(state_->mutex);
        // Every byte read, from data connections too, goes into the shared received under the
        // mutex.
        state_->received.append(chunk, count);
      }
      pending_.append(chunk, count);
      // On timeout, stop, or a closed connection with nothing new, all that is pending is handed
      // back, possibly without the text; a client that closed with nothing pending gives an empty
      // string.
      if (!completed || (error && count == 0)) {
        std::string taken = std::move(pending_);
        pending_.clear();
        return taken;
      }
    }
  }

  bool write(const std::string& bytes) override {
    error_code error;
    // True only when the whole buffer went out within the bound and with no error.
    return wait([&](bool& done) {
      asio::async_write(socket_, asio::buffer(bytes), [&](const error_code& e, std::size_t) {
        error = e;
        done = true;
      });
    }) && !error;
  }

  void pause(std::chrono::milliseconds time) override {
    const auto end = std::chrono::steady_clock::now() + time;
    // Sleeps in slices of at most kRound so a stopping server ends the pause early; 50 ms sleeps
    // 20, 20, then 10.
    while (std::chrono::steady_clock::now() < end && !state_->stopping)
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRound, end - std::chrono::steady_clock::now()));
  }

  void reset() override {
    error_code ignored;
    // Linger on with a zero timeout makes close send a reset instead of an orderly close.
    socket_.set_option(tcp::socket::linger(true, 0), ignored);
    socket_.close(ignored);
  }

  unsigned short listen_data() override {
    // Port 0 lets the system choose a free port. The listener runs on this conversation's context,
    // which wait drives.
    data_.emplace(*io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return data_->local_endpoint().port();
  }

  std::unique_ptr<Conversation> accept_data() override {
    // The accepted socket is made on a context of its own, which the new conversation then keeps
    // alive.
    auto io = std::make_shared<asio::io_context>();
    std::optional<tcp::socket> accepted;
    wait([&](bool& done) {
      data_->async_accept(*io, [&](const error_code& e, tcp::socket socket) {
        if (!e) accepted.emplace(std::move(socket));
        done = true;
      });
    });
    // The listener is closed after one accept, so each transfer needs its own listen_data.
    data_.reset();
    // Null when the accept failed, ran past the bound, or the server stopped.
    if (!accepted) return nullptr;
    return std::make_unique<SocketConversation>(state_, std::move(io), std::move(*accepted));
  }

 private:
  // Runs one step to its end, or abandons it after the bound or when the server stops; true when it ended.
  bool wait(const std::function<void(bool& done)>& start) {
    // start must set done from a handler that runs on io_. restart is needed because a context
    // stops once run_one_for finds no work, and it would not run again otherwise.
    bool done = false;
    start(done);
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (!done && std::chrono::steady_clock::now() < end && !state_->stopping) {
      if (io_->stopped()) io_->restart();
      io_->run_one_for(kRound);
    }
    if (done) return true;
    // On timeout or stop, closing the sockets cancels the pending operation. Its handler still
    // runs, with an error, and the loop below waits for it so that it never touches this frame
    // after wait returns.
    error_code ignored;
    socket_.close(ignored);
    if (data_) data_->close(ignored);
    while (!done) {
      if (io_->stopped()) io_->restart();
      io_->run_one();
    }
    return false;
  }

  std::shared_ptr<ScriptedServer::State> state_;
  std::shared_ptr<asio::io_context> io_;
  tcp::socket socket_;
  std::optional<tcp::acceptor> data_;
  std::string pending_;
};

// Each accept makes its socket on a fresh context, which the connection's thread and conversation
// share. The handler arms the next accept until an error or stopping.
void accept_next(const std::shared_ptr<ScriptedServer::State>& state) {
  auto io = std::make_shared<asio::io_context>();
  state->acceptor.async_accept(*io, [state, io](const error_code& error, tcp::socket socket) {
    // The destructor's close of the acceptor ends the chain here with an error, and a connection
    // accepted after stopping is dropped.
    if (error || state->stopping) return;
    auto accepted = std::make_shared<tcp::socket>(std::move(socket));
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      ++state->connections;
      // The thread is added under the mutex that the destructor takes to collect the threads.
      state->scripts.emplace_back([state, io, accepted]() mutable {
        {
          // The conversation is destroyed, closing the connection, as soon as the script returns.
          SocketConversation client(state, io, std::move(*accepted));
          state->script(client);
        }
        accepted.reset();  // the moved-from socket goes while its context is still there
      });
    }
    accept_next(state);
  });
}

}  // namespace

// Binds to a free loopback port before the thread starts, so port() is valid at once and clients
// may connect immediately.
ScriptedServer::ScriptedServer(Script script) : state_(std::make_shared<State>()) {
  state_->script = std::move(script);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->port = state_->acceptor.local_endpoint().port();
  accept_next(state_);
  // The thread runs only the acceptor's context; it returns once the acceptor is closed and no
  // accept is pending.
  state_->thread = std::thread([state = state_] { state->io.run(); });
}

ScriptedServer::~ScriptedServer() {
  // Setting stopping first makes every running wait and pause give up within about kRound, so the
  // joins below end promptly.
  state_->stopping = true;
  // The close is posted so that it runs on the server's thread, where the acceptor's handlers run.
  asio::post(state_->io, [state = state_] {
    error_code ignored;
    state->acceptor.close(ignored);
  });
  // Joined before the script threads are collected, so no accept handler can add a thread
  // afterwards.
  state_->thread.join();
  std::list<std::thread> scripts;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    scripts.swap(state_->scripts);
  }
  for (std::thread& thread : scripts) thread.join();
}

unsigned short ScriptedServer::port() const { return state_->port; }

int ScriptedServer::connections() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->connections;
}

std::string ScriptedServer::received() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->received;
}

unsigned short closed_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();  // free again once the acceptor closes
}

}  // namespace tarvel::test
