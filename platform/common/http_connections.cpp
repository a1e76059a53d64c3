#include "http_connections.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "backend/server_sockets.h"
#include "http_server_state.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/file_streams.h"

namespace tarvel::platform::detail {
namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

constexpr std::chrono::seconds kReadTimeout{30};
// How long a closing connection keeps reading what the client still sends, so that unread request
// bytes do not turn the close into a reset that destroys the answer before the client has read it.
constexpr std::chrono::seconds kLingerTimeout{2};
// A served file is read in pieces of this size, each written before the next is read: a file of any
// size costs the memory of one piece.
constexpr std::size_t kFilePiece = 64 * 1024;

}  // namespace

Connection::Connection(HttpServer::State& server, tcp::socket socket, std::string remote_ip, Slot slot,
                       std::size_t io_index)
    : server_(server), socket_(std::move(socket)), io_index_(io_index), remote_ip_(std::move(remote_ip)),
      place_(slot), timer_(socket_.get_executor()) {
  limit_request(parser_);
  // Once, for the whole connection: the worker's write must never wait, and Asio, told so before its
  // first asynchronous operation, sets the mode on the socket no second time for its own.
  error_code ignored;
  socket_.non_blocking(true, ignored);
  std::lock_guard<std::mutex> lock(server_.mutex);
  server_.connections.insert(this);
}

Connection::~Connection() {
  // An answer that was never written whole (the client went, the server stops, memory ran out) still
  // ends in order, before the connection stops counting: a stop that waits for the connections also
  // waits for their after_sent.
  finish_answer(false);
  bool stopping;
  {
    std::lock_guard<std::mutex> lock(server_.mutex);
    server_.connections.erase(this);
    server_.slots.release(place_);
    stopping = server_.stopping;
  }
  if (stopping) server_.changed.notify_all();  // only a stop waits for connections to go
}

void Connection::deadline(Duration period, bool at_floor) {
  const std::uint64_t round = ++deadline_round_;
  taken_before_ = at_floor ? taken() : 0;
  timer_.expires_after(period);
  timer_.async_wait([self = shared_from_this(), period, at_floor, round](const error_code& error) {
    if (error || round != self->deadline_round_) return;
    const std::uint64_t now_taken = at_floor ? self->taken() : 0;
    if (at_floor && now_taken >= self->taken_before_ && now_taken - self->taken_before_ >= self->server_.floor_bytes) {
      self->deadline(period, true);
      return;
    }
    self->close();
  });
}

std::uint64_t Connection::taken() {
  std::uint64_t unacknowledged = 0;
  if (!unacknowledged_bytes(static_cast<std::uintptr_t>(socket_.native_handle()), unacknowledged))
    return written_;
  return written_ > unacknowledged ? written_ - unacknowledged : 0;
}

void Connection::stop_deadline() {
  ++deadline_round_;
  timer_.cancel();
}

void Connection::close() {
  error_code ignored;
  // Cancelled first: under Wine a pending write ends only so, not when its socket closes.
  socket_.cancel(ignored);
  socket_.close(ignored);
}

void Connection::read_request() {
  {
    std::lock_guard<std::mutex> lock(server_.mutex);
    server_.slots.wait(place_, *this);
  }
  reading_ = true;
  // Most requests are in the system's buffer, whole, by the time their connection is taken on: a read
  // that does not wait takes them at once, and only a request that has not come whole gets the
  // deadline and the wait for the rest.
  if (socket_.non_blocking()) {
    error_code error;
    http::read_header(socket_, buffer_, parser_, error);
    if (error != asio::error::would_block && error != asio::error::try_again) {
      if (!error && !parser_.is_done()) deadline(kReadTimeout, false);  // for the body still to come
      on_head_read(error);
      return;
    }
  }
  deadline(kReadTimeout, false);
  http::async_read_header(socket_, buffer_, parser_,
                          [self = shared_from_this()](const error_code& error, std::size_t) { self->on_head_read(error); });
}

void Connection::on_head_read(const error_code& error) {
  auto self = shared_from_this();
  if (error || parser_.is_done()) {
    on_request_read(error);
    return;
  }
  auto read_body = [self] {
    http::async_read(self->socket_, self->buffer_, self->parser_,
                     [self](const error_code& error, std::size_t) { self->on_request_read(error); });
  };
  if (!boost::beast::iequals(parser_.get()[http::field::expect], "100-continue")) {
    read_body();
    return;
  }
  auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
  http::async_write(socket_, *go_on, [self, go_on, read_body](const error_code& error, std::size_t) {
    if (error)
      self->on_request_read(error);
    else
      read_body();
  });
}

void Connection::give_up_place() {
  error_code ignored;
  if (reading_) socket_.cancel(ignored);
}

void Connection::on_request_read(const error_code& error) {
  stop_deadline();
  reading_ = false;
  bool kept;
  {
    std::lock_guard<std::mutex> lock(server_.mutex);
    kept = server_.slots.keep(place_);
  }
  if (!kept) {
    send(server_answer(503, "Service Unavailable"));  // what the client sent of its request is dropped
  } else if (error == http::error::header_limit) {
    send(server_answer(431, "Request Header Fields Too Large"));
  } else if (error == http::error::body_limit) {
    send(server_answer(413, "Payload Too Large"));
  } else if (error && error.category() == http::make_error_code(http::error::bad_method).category() &&
             error != http::error::end_of_stream && error != http::error::partial_message) {
    send(server_answer(400, "Bad Request"));
  } else if (error == asio::error::operation_aborted) {
    close();  // the server stops, or the request did not come in time
  } else if (error) {
    close_gracefully();  // a client that went away gets nothing
  } else if (!reaches_handler(parser_.get())) {
    send(server_answer(501, "Not Implemented"));
  } else if (!server_.workers.submit([self = shared_from_this()] { answer_request(self->server_, self); })) {
    close_gracefully();  // the server is stopping
  }
}

std::array<asio::const_buffer, 2> Connection::unsent_text() const {
  const std::string& head = answer_->head;
  const std::string& body = answer_->body;
  if (text_sent_ < head.size()) return {asio::buffer(head) + text_sent_, asio::buffer(body)};
  return {asio::buffer(body) + (text_sent_ - head.size()), asio::const_buffer()};
}

void Connection::hand_over(Answer answer) {
  answer_ = std::move(answer);
  text_sent_ = 0;
  // The worker is this answer's only writer until it hands over, so it may write what the system
  // takes at once itself (the socket does not block): most answers are whole then, and the I/O thread
  // only closes. Were the mode not set, all of it goes to the I/O thread.
  error_code error = socket_.non_blocking() ? error_code() : asio::error::would_block;
  const std::size_t text = answer_->head.size() + answer_->body.size();
  while (!error && text_sent_ < text) text_sent_ += socket_.write_some(unsent_text(), error);
  written_ = text_sent_;
  const bool failed = error && error != asio::error::would_block && error != asio::error::try_again;
  auto self = shared_from_this();
  if (failed || (text_sent_ == text && answer_->file_left == 0)) {
    // Out, or the client went away: its last step runs here.
    finish_answer(!failed);
    asio::post(socket_.get_executor(), [self, failed] {
      if (failed)
        self->close();
      else
        self->close_gracefully();
    });
    return;
  }
  asio::post(socket_.get_executor(), [self] { self->send_rest(); });
}

void Connection::send(Answer answer) {
  answer_ = std::move(answer);
  text_sent_ = 0;
  send_rest();
}

void Connection::send_rest() {
  deadline(server_.floor_period, true);
  write_next();
}

void Connection::write_next() {
  auto done = [self = shared_from_this()](const error_code& error, std::size_t written) {
    self->on_written(error, written);
  };
  if (text_sent_ < answer_->head.size() + answer_->body.size()) {
    socket_.async_write_some(unsent_text(), std::move(done));
    return;
  }
  if (piece_sent_ < piece_.size()) {
    socket_.async_write_some(asio::buffer(piece_.data() + piece_sent_, piece_.size() - piece_sent_), std::move(done));
    return;
  }
  if (answer_->file_left > 0) {
    // Read here, on the I/O thread: a bounded piece of a regular file (the only kind served) comes
    // from the system's cache or the disk without waiting on anyone, and the next is read only once
    // the client has taken this one.
    piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(answer_->file_left, kFilePiece)));
    std::error_code failed;
    const std::int64_t got =
        answer_->file->read(piece_.data(), static_cast<std::int64_t>(piece_.size()), failed);
    piece_sent_ = 0;
    if (got > 0) {
      piece_.resize(static_cast<std::size_t>(got));
      answer_->file_left -= static_cast<std::uint64_t>(got);
      socket_.async_write_some(asio::buffer(piece_), std::move(done));
      return;
    }
    piece_.clear();  // a read failure: the client sees a short body
  }
  stop_deadline();
  finish_answer(answer_->file_left == 0);
  close_gracefully();
}

void Connection::on_written(const error_code& error, std::size_t written) {
  written_ += written;
  if (text_sent_ < answer_->head.size() + answer_->body.size())
    text_sent_ += written;
  else
    piece_sent_ += written;
  if (error) {
    // The client went away, or took too little for too long and the deadline closed the socket.
    stop_deadline();
    finish_answer(false);
    close();
    return;
  }
  write_next();
}

void Connection::finish_answer(bool whole) {
  if (!answer_) return;
  Answer done = std::move(*answer_);
  answer_.reset();
  piece_ = {};
  done.file.reset();  // closed before after_sent, which may delete it
  if (!done.touch_session.empty()) server_.sessions.touch(done.touch_session, std::chrono::steady_clock::now());
  try {
    if (done.after_sent) done.after_sent(whole);
  } catch (...) {
    // The program's own clean-up; the connection still closes in order.
    static RareNote failures;
    failures.note_failure("HTTP server: an answer's clean-up");
  }
}

// Reads what the client still sends for a short while before the close, so that unread request bytes
// do not turn the close into a reset that destroys the answer before the client has read it.
void Connection::close_gracefully() {
  if (!socket_.is_open()) return;
  error_code error;
  // Most clients have closed their side by the time their answer is out: one read that does not
  // wait finds that, and as nothing more can come from them the close sends the rest of the answer
  // without a reset. Only a client that still holds its side open gets the shutdown, the deadline
  // and the wait.
  if (socket_.non_blocking()) {
    socket_.read_some(asio::buffer(sink_), error);
    if (error && error != asio::error::would_block && error != asio::error::try_again) {
      close();
      return;
    }
  }
  socket_.shutdown(tcp::socket::shutdown_send, error);
  deadline(kLingerTimeout, false);
  struct Drain {
    std::shared_ptr<Connection> connection;
    void operator()(const error_code& error, std::size_t) const {
      if (error) {
        connection->stop_deadline();
        connection->close();
        return;
      }
      connection->socket_.async_read_some(asio::buffer(connection->sink_), *this);
    }
  };
  socket_.async_read_some(asio::buffer(sink_), Drain{shared_from_this()});
}

void Connection::shut() {
  error_code ignored;
  stop_deadline();
  // Shut, not closed: a worker may be writing on it from its own thread; its write fails now. What
  // waits on this thread is cancelled (Win32 completes no read on a shut socket).
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.cancel(ignored);
}

void open_connection(HttpServer::State& server, boost::asio::ip::tcp::socket socket, const std::string& remote_ip,
                     Connection::Slot slot, std::size_t io_index) {
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(server, std::move(socket), remote_ip, slot, io_index);
    connection->read_request();
  } catch (const std::exception& failure) {
    // No memory for it: this client sees its connection close, the next is taken.
    {
      std::lock_guard<std::mutex> lock(server.mutex);
      if (!connection) server.slots.release(slot);  // one that was made gives it back as it goes
      ++server.counters.accept_failures;
    }
    server.note(Trouble::lost_connection, std::string("a connection could not be taken on: ") + failure.what());
  }
}

}  // namespace tarvel::platform::detail
