#pragma once
// The sockets that listen on the server's port and take its connections on. Where the system lets
// several sockets listen on one port, every I/O thread listens and keeps what it accepts, so a new
// connection is read on the thread that took it; otherwise the first thread listens and hands the
// connections out in turn. A connection that gets no slot (http_connection_slots.h) is answered 503
// and closed at once, and so is one that comes when the process has no descriptor left for it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http_server_state.h"

namespace tarvel::platform::detail {

struct Listener {
  std::size_t index = 0;  // its I/O thread; of n listeners it serves threads index, index + n, ...
  std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
  std::unique_ptr<boost::asio::steady_timer> retry_timer;
  std::atomic<bool> pending{false};  // an accept is under way
  std::size_t target = 0;  // the I/O thread that the accept under way is for
  boost::asio::ip::tcp::endpoint peer;  // the client of the accept under way, given by the accept itself
};

// Opens the listening sockets on those I/O threads' contexts, one on each where the system lets them
// share the port; gives the port they are bound to.
std::error_code listen(std::vector<std::unique_ptr<boost::asio::io_context>>& contexts,
                       const boost::asio::ip::tcp::endpoint& endpoint, std::vector<std::unique_ptr<Listener>>& opened,
                       std::uint16_t& bound);

// Starts the listener's next accept.
void accept_next(HttpServer::State& server, Listener& listener);
// After a failure on the listener's I/O thread: the accepts go on shortly, unless one is under way.
void resume_accepting(HttpServer::State& server, Listener& listener);
// On its I/O thread while the server stops: no more connections.
void close_listener(Listener& listener);

}  // namespace tarvel::platform::detail
