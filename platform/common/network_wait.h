#pragma once
// How the layer's network clients wait on the calling thread: one asynchronous step at a time,
// bounded by a deadline, in short rounds with the caller's idle work between them.
#include <atomic>
#include <chrono>
#include <functional>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

namespace tarvel::platform::detail {

using Clock = std::chrono::steady_clock;

// The system's error as the layer reports it.
std::error_code to_std(const boost::system::error_code& error);

class NetworkWait {
 public:
  NetworkWait(boost::asio::io_context& io, std::function<void()> on_idle, const std::atomic<bool>* abandon = nullptr)
      : io_(io), on_idle_(std::move(on_idle)), abandon_(abandon) {}

  // Runs the context until done() holds; false when the deadline came first or the wait was abandoned.
  // Then cancel is called and the context runs on until done(), so the step's handler never outlives
  // what it refers to.
  bool until(const std::function<bool()>& done, Clock::time_point deadline, const std::function<void()>& cancel);

 private:
  boost::asio::io_context& io_;
  std::function<void()> on_idle_;
  const std::atomic<bool>* abandon_;
};

}  // namespace tarvel::platform::detail
