#pragma once
// What the parts of the HTTP server share: its settings, the open connections and their count, the
// I/O threads with their listeners, the workers, the sessions and the program's callbacks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "backend/server_sockets.h"
#include "http_connection_slots.h"
#include "http_sessions.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/http_server.h"
#include "worker_pool.h"

namespace tarvel::platform {

namespace detail {
class Connection;
struct Listener;

// Trouble that the server survives and notes, each kind at most once a second.
enum class Trouble { refused_connection, displaced_connection, lost_connection };
}  // namespace detail

struct HttpServer::State {
  using Clock = std::chrono::steady_clock;

  // Serialises start and stop; held while stop waits, never by the server's own threads.
  std::mutex lifecycle;

  // The program's callbacks as set, and the copies that a run uses, fixed from its start to the end of
  // its stop.
  std::mutex callbacks;
  Handler handler;
  SessionStart session_start;
  Handler run_handler;
  SessionStart run_session_start;

  detail::HttpSessions sessions;

  mutable std::mutex mutex;              // guards everything below up to the run's objects
  std::condition_variable changed;       // while stopping: a connection went
  std::condition_variable cleaner_wake;  // the session cleaner is to end
  std::uint16_t default_port;
  std::optional<std::string> bind_address;
  std::chrono::milliseconds session_timeout;
  std::size_t connection_limit = 0;  // 0: the default, bounded by the system's descriptors
  std::size_t worker_count = 0;      // 0: the default
  std::uint64_t send_floor_bytes;
  std::chrono::milliseconds send_floor_period;
  bool active = false;
  bool stopping = false;
  std::uint16_t bound_port = 0;
  std::unordered_set<detail::Connection*> connections;  // every open connection
  std::size_t placing = 0;  // accepted, on the way to another I/O thread, each with its slot taken
  detail::ConnectionSlots<detail::Connection> slots;  // by client address, under this run's limit
  bool cleaner_stop = false;
  Counters counters;
  RareNote notes[3];  // by detail::Trouble

  // The run's, fixed by start (under lifecycle) until stop ends. Each I/O thread runs one context, and
  // each connection lives on one thread from its accept to its close.
  std::uint64_t floor_bytes = 0;
  Clock::duration floor_period{};
  std::vector<std::unique_ptr<boost::asio::io_context>> io;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> io_work;
  std::vector<std::unique_ptr<detail::Listener>> listeners;
  // The listeners share one spare descriptor: every accept started holds this shared, so the accepts of
  // all listeners go on side by side; letting the spare go or taking it back holds it alone.
  std::shared_mutex spare_mutex;
  std::unique_ptr<detail::SpareDescriptor> spare;
  std::vector<std::thread> io_threads;
  std::thread cleaner;
  detail::WorkerPool workers;

  State();
  ~State();

  // Notes the trouble, with how often it came since the last note, at most once a second.
  void note(detail::Trouble kind, const std::string& what);
};

}  // namespace tarvel::platform
