#include "tarvel/platform/http_server.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "asio_errors.h"
#include "backend/server_sockets.h"
#include "http_connections.h"
#include "http_listeners.h"
#include "http_server_state.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/test_switches.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/thread_top.h"

namespace tarvel::platform {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::uint16_t kPortUntilSet = 80;
constexpr std::chrono::minutes kDefaultSessionTimeout{20};
// Sessions kept at most; past it one ends to make room for a new one.
constexpr std::size_t kDefaultSessionLimit = 4096;
// Connections open at once at most (fewer where the system gives fewer descriptors); past it a new
// connection is answered 503 and closed at once.
constexpr std::size_t kDefaultConnectionLimit = 1000;
// A client that takes less than this much of its answer in a period is cut off: about 1 KiB a second,
// over a minute, so that a slow line is served and a stalled one does not hold its answer for ever.
constexpr std::uint64_t kDefaultFloorBytes = 60 * 1024;
constexpr std::chrono::seconds kDefaultFloorPeriod{60};

// The server whose worker this thread is, so that stop() called from there can refuse.
thread_local const void* serving_server = nullptr;

// The pool's size: requests wait on the player and the disk as much as they compute.
std::size_t default_worker_count() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(2 * cores, 4, 32);
}

// Threads that accept, read, write and close connections: with a new connection for every request,
// one thread's system calls bound the rate long before the workers do.
std::size_t default_io_thread_count() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores / 2, 1, 4);
}

// Each connection takes a descriptor; of those that the process does not hold already (counted once
// the server's own are open), the rest of the program keeps a quarter, 64 at most.
std::size_t default_connection_limit() {
  const std::size_t budget = detail::descriptor_budget();
  const std::size_t in_use = detail::descriptors_in_use();
  const std::size_t free = budget > in_use ? budget - in_use : 0;
  return std::clamp<std::size_t>(free - std::min<std::size_t>(free / 4, 64), 1, kDefaultConnectionLimit);
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& field : headers)
    if (same_text_ignoring_case(field.first, name)) return field.second;
  return {};
}

HttpServer::State::State()
    : sessions(kDefaultSessionLimit), default_port(kPortUntilSet), session_timeout(kDefaultSessionTimeout),
      send_floor_bytes(kDefaultFloorBytes), send_floor_period(kDefaultFloorPeriod) {}

HttpServer::State::~State() = default;

void HttpServer::State::note(detail::Trouble kind, const std::string& what) {
  notes[static_cast<int>(kind)].note("HTTP server: " + what);
}

namespace {

void run_io(HttpServer::State& s, std::size_t index) {
  // Nothing that a handler of an I/O thread throws may end the program: the thread goes on, and the
  // listener takes the next connection again should the failure have cut its chain of accepts.
  for (;;) {
    try {
      s.io[index]->run();
      return;
    } catch (const std::exception& failure) {
      s.note(detail::Trouble::lost_connection, std::string("the I/O thread recovered from: ") + failure.what());
    } catch (...) {
      s.note(detail::Trouble::lost_connection, "the I/O thread recovered from an unknown failure");
    }
    if (index >= s.listeners.size()) continue;
    try {
      detail::resume_accepting(s, *s.listeners[index]);
    } catch (...) {
      s.note(detail::Trouble::lost_connection, "the listener could not accept again; it tries once more");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // memory is short; the next round tries again
    }
  }
}

void clean_sessions(HttpServer::State& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  while (!s.cleaner_stop) {
    s.cleaner_wake.wait_for(lock, std::chrono::seconds(1), [&s] { return s.cleaner_stop; });
    if (s.cleaner_stop) break;
    const std::chrono::milliseconds timeout = s.session_timeout;
    lock.unlock();
    s.sessions.expire(std::chrono::steady_clock::now(), timeout);
    lock.lock();
  }
}

// Ends the I/O threads and drops their objects; every connection is gone by then.
void shut_down_io(HttpServer::State& s) {
  s.io_work.clear();
  for (auto& context : s.io) context->stop();
  for (std::thread& thread : s.io_threads)
    if (thread.joinable()) thread.join();
  s.io_threads.clear();
  s.listeners.clear();
  s.io.clear();
  s.spare.reset();
}

}  // namespace

HttpServer::HttpServer() : state_(std::make_unique<State>()) {}

HttpServer::~HttpServer() {
  try {
    stop();
  } catch (...) {
    // A destructor must not throw; stop() only throws when misused from the handler.
    static RareNote failures;
    failures.note_failure("HTTP server: the stop at its end");
  }
}

void HttpServer::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(state_->callbacks);
  state_->handler = std::move(handler);
}

void HttpServer::set_session_start(SessionStart start) {
  std::lock_guard<std::mutex> lock(state_->callbacks);
  state_->session_start = std::move(start);
}

void HttpServer::set_default_port(std::uint16_t port) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->default_port = port;
}

std::uint16_t HttpServer::default_port() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->default_port;
}

void HttpServer::set_bind_address(const std::string& address) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->bind_address = address;
}

void HttpServer::set_session_timeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->session_timeout = timeout;
}

void HttpServer::set_session_limit(std::size_t limit) { state_->sessions.set_limit(limit); }

void HttpServer::set_connection_limit(std::size_t limit) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->connection_limit = limit;
}

void HttpServer::set_worker_count(std::size_t count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->worker_count = count;
}

void HttpServer::set_send_floor(std::uint64_t bytes, std::chrono::milliseconds period) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->send_floor_bytes = bytes;
  state_->send_floor_period = std::max(period, std::chrono::milliseconds(1));
}

std::error_code HttpServer::start() {
  State& s = *state_;
  std::lock_guard<std::mutex> life(s.lifecycle);
  std::string address;
  std::uint16_t port;
  std::size_t connection_limit, worker_count;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.active) return {};
    port = s.default_port;
    if (s.bind_address) {
      address = *s.bind_address;
    } else {
      const char* from_environment = std::getenv(kHttpBindSwitch);
      address = from_environment && *from_environment ? from_environment : "0.0.0.0";
    }
    connection_limit = s.connection_limit;
    worker_count = s.worker_count != 0 ? s.worker_count : default_worker_count();
    s.floor_bytes = s.send_floor_bytes;
    s.floor_period = s.send_floor_period;
  }
  {
    std::lock_guard<std::mutex> lock(s.callbacks);
    s.run_handler = s.handler;
    s.run_session_start = s.session_start;
  }

  try {
    std::vector<std::unique_ptr<asio::io_context>> io;
    for (std::size_t i = default_io_thread_count(); i > 0; --i) io.push_back(std::make_unique<asio::io_context>(1));
    error_code error;
    const asio::ip::address ip = asio::ip::make_address(address, error);
    if (error) return SystemError::invalid_parameter;
    std::vector<std::unique_ptr<detail::Listener>> listeners;
    std::uint16_t bound = 0;
    if (const std::error_code failed = detail::listen(io, tcp::endpoint(ip, port), listeners, bound)) return failed;
    auto spare = std::make_unique<detail::SpareDescriptor>();
    if (connection_limit == 0) connection_limit = default_connection_limit();

    if (s.workers.start(worker_count, [&s] { serving_server = &s; }) == 0) {
      s.workers.join();
      return SystemError::not_enough_memory;
    }
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.cleaner_stop = false;
      s.stopping = false;
      s.slots.set_limit(connection_limit);
    }
    s.io = std::move(io);
    for (auto& context : s.io) s.io_work.push_back(asio::make_work_guard(*context));
    s.listeners = std::move(listeners);
    s.spare = std::move(spare);
    try {
      s.cleaner = std::thread(  // until the stop
          [&s] { run_at_thread_top("HTTP server: the session cleaner", [&s] { clean_sessions(s); }); });
      for (auto& listener : s.listeners) detail::accept_next(s, *listener);
      for (std::size_t i = 0; i < s.io.size(); ++i) s.io_threads.emplace_back([&s, i] { run_io(s, i); });
    } catch (...) {
      // Nothing listens yet: what started ends, and the server stays stopped.
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.cleaner_stop = true;
      }
      s.cleaner_wake.notify_all();
      if (s.cleaner.joinable()) s.cleaner.join();
      s.workers.begin_stop();
      s.workers.join();
      shut_down_io(s);
      throw;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.active = true;
    s.bound_port = bound;
    return {};
  } catch (const std::system_error& failure) {
    return detail::layer_code(failure.code());
  } catch (const std::bad_alloc&) {
    return SystemError::not_enough_memory;
  }
}

void HttpServer::stop() {
  State& s = *state_;
  if (serving_server == &s) throw std::logic_error("HTTP server: stop() called from its own handler");
  std::lock_guard<std::mutex> life(s.lifecycle);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.active) return;
    s.stopping = true;
  }

  // No new connections, and every open one is shut: what waits on the network fails at once, and an
  // answer being written ends there. A request that a worker has not begun is dropped; one that runs
  // goes on to its end, and its answer then fails at once.
  s.workers.begin_stop();
  for (std::size_t index = 0; index < s.io.size(); ++index) {
    asio::post(*s.io[index], [&s, index] {
      if (index < s.listeners.size()) detail::close_listener(*s.listeners[index]);
      std::lock_guard<std::mutex> lock(s.mutex);
      for (detail::Connection* connection : s.connections)
        if (connection->io_index() == index) connection->shut();
    });
  }
  // A handler may be blocked sending to a window of this thread.
  while (!s.workers.wait_idle(std::chrono::milliseconds(20))) process_sent_messages();
  s.workers.join();
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&s] { return s.connections.empty() && s.placing == 0; });
    s.cleaner_stop = true;
  }
  s.cleaner_wake.notify_all();
  s.cleaner.join();
  shut_down_io(s);

  s.sessions.clear();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.active = false;
    s.stopping = false;
    s.bound_port = 0;
  }
  s.run_handler = nullptr;
  s.run_session_start = nullptr;
}

bool HttpServer::active() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->active;
}

std::uint16_t HttpServer::bound_port() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->bound_port;
}

std::size_t HttpServer::session_count() const { return state_->sessions.size(); }

std::size_t HttpServer::open_connections() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->connections.size();
}

std::size_t HttpServer::connection_limit() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->slots.limit();
}

HttpServer::Counters HttpServer::counters() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->counters;
}

}  // namespace tarvel::platform
