#pragma once
// One accepted connection, on one of the server's I/O threads from its accept to its close. The I/O
// thread reads the request and hands it to a worker; the worker runs the handler and hands the answer
// back; the I/O thread writes it asynchronously (a served file in bounded pieces) and closes the
// connection. No worker ever waits on the client. A client that takes less of its answer than the
// server's send floor (so many bytes in each period) is cut off; one that reads slowly but steadily
// gets all of it. A connection counts as open until it is destroyed, and its answer's last step (the
// served file closed, then after_sent) has run by then, whatever became of the client. It holds its
// connection slot until then too, unless a newcomer takes its place while it still waits for its
// request: it is then answered 503.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http_answers.h"
#include "http_connection_slots.h"
#include "http_requests.h"

namespace tarvel::platform::detail {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using tcp = boost::asio::ip::tcp;

  using Slot = ConnectionSlots<Connection>::Slot;

  // The slot is the connection's from here on: it goes back when the connection is destroyed.
  Connection(HttpServer::State& server, tcp::socket socket, std::string remote_ip, Slot slot, std::size_t io_index);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const RequestMessage& message() const { return parser_.get(); }
  const std::string& remote_ip() const { return remote_ip_; }
  std::size_t io_index() const { return io_index_; }

  // On its I/O thread: reads the request, which must arrive whole within 30 seconds; until it has, a
  // newcomer may take the connection's place.
  void read_request();
  // On its I/O thread, after a newcomer took its place: the read ends now, and the client is answered
  // 503, unless the reading had ended already (and the 503 is on its way).
  void give_up_place();
  // On the worker that made the answer: what the system takes at once is written from there, without
  // waiting; the rest is left to the I/O thread.
  void hand_over(Answer answer);
  // On its I/O thread while the server stops: whatever waits on the network fails now.
  void shut();

 private:
  using error_code = boost::system::error_code;
  using Duration = std::chrono::steady_clock::duration;

  void on_head_read(const error_code& error);
  void on_request_read(const error_code& error);
  // On the I/O thread: the answer, or what the worker left of it, under the send floor.
  void send(Answer answer);
  void send_rest();
  void write_next();
  void on_written(const error_code& error, std::size_t written);
  std::array<boost::asio::const_buffer, 2> unsent_text() const;
  // The answer's last step, once: whole when its last byte went to the system.
  void finish_answer(bool whole);
  void close_gracefully();
  void close();
  // The connection's one deadline: once the period has passed the socket is closed, which fails what
  // waits on it; `at_floor`: a period in which the client took at least the send floor's bytes of its
  // answer begins another one instead. A new deadline replaces the one before.
  void deadline(Duration period, bool at_floor);
  void stop_deadline();
  // What the client has taken of the answer: what was written, less what it has not acknowledged yet
  // where the system tells (the system may buffer megabytes for a slow client and take more only once
  // a good part of them has gone).
  std::uint64_t taken();

  HttpServer::State& server_;
  tcp::socket socket_;
  std::size_t io_index_;
  std::string remote_ip_;
  ConnectionSlots<Connection>::Place place_;  // guarded by the server's mutex
  bool reading_ = false;  // the request is being read
  boost::asio::steady_timer timer_;
  std::uint64_t deadline_round_ = 0;  // a wait of an earlier round has no effect when it ends
  std::uint64_t written_ = 0;         // bytes of the answer handed to the system
  std::uint64_t taken_before_ = 0;    // what the client had taken when the deadline's period began
  boost::beast::flat_buffer buffer_;
  RequestParser parser_;
  std::optional<Answer> answer_;  // until its last step has run
  std::size_t text_sent_ = 0;     // of the answer's head and body
  std::vector<char> piece_;       // of the served file, being written
  std::size_t piece_sent_ = 0;
  std::array<char, 4096> sink_;   // what the client still sends while the connection closes
};

// Takes the accepted socket on as a connection, on its own I/O thread, and starts reading its request.
// The slot goes back should that fail.
void open_connection(HttpServer::State& server, boost::asio::ip::tcp::socket socket, const std::string& remote_ip,
                     Connection::Slot slot, std::size_t io_index);

}  // namespace tarvel::platform::detail
