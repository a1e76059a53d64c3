#include "http_listeners.h"

#include <boost/asio/post.hpp>

#include "asio_errors.h"
#include "backend/server_sockets.h"
#include "http_connections.h"

namespace tarvel::platform::detail {
namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using Slot = ConnectionSlots<Connection>::Slot;

namespace {

// How long a failed accept waits before the next, so that a system out of descriptors is not spun on.
constexpr std::chrono::milliseconds kAcceptRetry{100};

const char kBusyAnswer[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\nContent-Length: 56\r\n"
    "Connection: close\r\n\r\n<html><body><h1>Service Unavailable</h1></body></html>\r\n";

std::error_code open_and_bind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool shared) {
  error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (error) return layer_code(error);
  if (const std::error_code prepared = prepare_listen_socket(acceptor.native_handle(), shared)) return prepared;
  acceptor.bind(endpoint, error);
  return error ? layer_code(error) : std::error_code();
}

// A short answer that needs no memory and no waiting, then the connection is shut and closed (or only
// shut, its descriptor kept).
void refuse(HttpServer::State& server, tcp::socket& socket, const char* why, bool close = true) {
  {
    std::lock_guard<std::mutex> lock(server.mutex);
    ++server.counters.refused_connections;
  }
  server.note(Trouble::refused_connection, std::string(why) + "; a connection was answered 503");
  error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(kBusyAnswer, sizeof kBusyAnswer - 1), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  if (close) socket.close(ignored);
}

bool out_of_descriptors(const error_code& error) {
  return error == asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system;
}

// The process has no descriptor left: the spare is let go for as long as it takes to accept a waiting
// connection, answer it 503 and shut it, and that connection's descriptor is the spare then, so no
// other thread can take the number in between; so on until none waits, and their clients are told
// rather than left waiting. False when none could be refused (no spare, or none waiting).
bool refuse_with_spare(HttpServer::State& server, Listener& listener) {
  std::unique_lock<std::shared_mutex> lock(server.spare_mutex);
  if (!server.spare) return false;
  server.spare->restore();  // one that a race took before is taken again once a descriptor is free
  bool refused = false;
  while (server.spare->release()) {
    tcp::socket socket(listener.acceptor->get_executor());
    error_code error;
    listener.acceptor->accept(socket, error);  // the acceptor does not block: none waiting is an error
    if (error) {
      server.spare->restore();
      break;
    }
    refuse(server, socket, "no descriptor left", false);
    server.spare->keep(static_cast<std::intptr_t>(socket.release(error)));
    refused = true;
  }
  return refused;
}

// An accept that the system carried out for another listener while the spare was let go may have
// taken the spare's number, and with every descriptor in use it could not be had again: the connection
// that took it is refused and its number held in reserve once more, so the next shortage is told to
// its clients rather than left silent. False when the spare is in place.
bool take_back_spare(HttpServer::State& server, tcp::socket& socket) {
  {
    std::shared_lock<std::shared_mutex> look(server.spare_mutex);  // most accepts find it in place
    if (!server.spare || !server.spare->missing()) return false;
  }
  std::unique_lock<std::shared_mutex> lock(server.spare_mutex);
  if (!server.spare->missing()) return false;
  server.spare->restore();
  if (!server.spare->missing()) return false;
  refuse(server, socket, "no descriptor left", false);
  error_code ignored;
  server.spare->keep(static_cast<std::intptr_t>(socket.release(ignored)));
  return true;
}

void retry_later(HttpServer::State& server, Listener& listener) {
  listener.retry_timer->expires_after(kAcceptRetry);
  listener.retry_timer->async_wait([&server, &listener](const error_code& error) {
    if (!error && !listener.pending) accept_next(server, listener);
  });
}

// On the connection's own I/O thread, after the listener of another handed it over.
void take_on(HttpServer::State& server, tcp::socket socket, const std::string& host, Slot slot, std::size_t io_index) {
  bool late;
  {
    std::lock_guard<std::mutex> lock(server.mutex);
    --server.placing;
    late = server.stopping;
    if (late) server.slots.release(slot);
  }
  if (late) {
    server.changed.notify_all();
    return;  // the server stops: the socket closes as it goes
  }
  open_connection(server, std::move(socket), host, slot, io_index);
}

void on_accepted(HttpServer::State& server, Listener& listener, const error_code& error, tcp::socket socket) {
  listener.pending = false;
  if (error == asio::error::operation_aborted || !listener.acceptor->is_open()) return;
  if (error) {
    if (out_of_descriptors(error) && refuse_with_spare(server, listener)) {
      accept_next(server, listener);
      return;
    }
    // Out of memory, or a connection reset before it was taken: try again shortly rather than spin.
    {
      std::lock_guard<std::mutex> lock(server.mutex);
      ++server.counters.accept_failures;
    }
    server.note(Trouble::lost_connection, "accepting a connection failed: " + layer_code(error).message());
    retry_later(server, listener);
    return;
  }
  if (take_back_spare(server, socket)) {
    accept_next(server, listener);
    return;
  }
  const std::size_t index = listener.target;
  const bool here = index == listener.index;
  listener.target =
      index + server.listeners.size() < server.io.size() ? index + server.listeners.size() : listener.index;
  const std::string host = listener.peer.address().to_string();
  ConnectionSlots<Connection>::Admission admission;
  std::shared_ptr<Connection> displaced;
  {
    std::lock_guard<std::mutex> lock(server.mutex);
    if (!server.stopping) admission = server.slots.admit(host);
    if (admission.slot && !here) ++server.placing;
    if (admission.displaced) {
      ++server.counters.displaced_connections;
      displaced = admission.displaced->weak_from_this().lock();  // none: it is closing already
    }
  }
  if (admission.displaced) {
    server.note(Trouble::displaced_connection,
                "connection limit reached; one still waiting for its request gave its place to another address's");
  }
  if (displaced) {
    try {
      asio::post(*server.io[displaced->io_index()], [displaced] { displaced->give_up_place(); });
    } catch (const std::exception&) {
      // No memory to tell it: it answers 503 when its request comes or its time runs out.
    }
  }
  if (!admission.slot) {
    refuse(server, socket, "no connection slot for its address (its share held, or the limit reached)");
  } else if (here) {
    open_connection(server, std::move(socket), host, admission.slot, index);
  } else {
    try {
      asio::post(*server.io[index], [&server, index, host, slot = admission.slot,
                                     socket = std::make_shared<tcp::socket>(std::move(socket))]() mutable {
        take_on(server, std::move(*socket), host, slot, index);
      });
    } catch (const std::exception& failure) {
      {
        std::lock_guard<std::mutex> lock(server.mutex);
        --server.placing;
        server.slots.release(admission.slot);
        ++server.counters.accept_failures;
      }
      server.changed.notify_all();
      server.note(Trouble::lost_connection, std::string("a connection could not be taken on: ") + failure.what());
    }
  }
  accept_next(server, listener);
}

}  // namespace

std::error_code listen(std::vector<std::unique_ptr<asio::io_context>>& contexts, const tcp::endpoint& endpoint,
                       std::vector<std::unique_ptr<Listener>>& opened, std::uint16_t& bound) {
  const std::size_t count = listening_sockets(contexts.size());
  if (count > 1 && endpoint.port() != 0) {
    // Sockets that share a port would share it with another program's that allows it too: one that
    // shares nothing is bound first, so a port that is listened on already fails the start.
    tcp::acceptor probe(*contexts.front());
    if (const std::error_code failed = open_and_bind(probe, endpoint, false)) return failed;
  }
  tcp::endpoint at = endpoint;
  for (std::size_t i = 0; i < count; ++i) {
    auto listener = std::make_unique<Listener>();
    listener->index = listener->target = i;
    listener->acceptor = std::make_unique<tcp::acceptor>(*contexts[i]);
    listener->retry_timer = std::make_unique<asio::steady_timer>(*contexts[i]);
    tcp::acceptor& acceptor = *listener->acceptor;
    if (const std::error_code failed = open_and_bind(acceptor, at, count > 1)) return failed;
    error_code error;
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (!error) acceptor.non_blocking(true, error);  // for the accept that uses the spare descriptor
    if (!error && i == 0) at.port(bound = acceptor.local_endpoint(error).port());  // the others take the same
    if (error) return layer_code(error);
    opened.push_back(std::move(listener));
  }
  return {};
}

void accept_next(HttpServer::State& server, Listener& listener) {
  // Asio tries the accept at once, here: never while another listener has let the spare go, whose
  // descriptor this accept would take.
  std::shared_lock<std::shared_mutex> lock(server.spare_mutex);
  listener.pending = true;
  try {
    listener.acceptor->async_accept(*server.io[listener.target], listener.peer,
                                    [&server, &listener](const error_code& error, tcp::socket socket) {
                                      on_accepted(server, listener, error, std::move(socket));
                                    });
  } catch (...) {
    listener.pending = false;
    throw;
  }
}

void resume_accepting(HttpServer::State& server, Listener& listener) {
  if (!listener.pending && listener.acceptor->is_open()) retry_later(server, listener);
}

void close_listener(Listener& listener) {
  error_code ignored;
  listener.retry_timer->cancel();
  listener.acceptor->close(ignored);
}

}  // namespace tarvel::platform::detail
