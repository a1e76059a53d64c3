/*
 * Sets up listening sockets, as many as the I/O threads it is given. Each socket may rebind its
 * address, and shared sockets may also share a port.
 */
#include "listen_socket.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <limits>

#include "native_errors.h"

namespace tarvel::platform::detail {

std::size_t listening_sockets(std::size_t io_threads) { return io_threads; }

std::error_code prepare_listen_socket(std::uintptr_t native_socket, bool shared) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return last_native_error();
  // SO_REUSEPORT lets several sockets bind the same port, so each thread can hold its own
  // listener.
  if (shared && ::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
    return last_native_error();
  return {};
}

std::size_t descriptor_budget() {
  rlimit limit{};
  // A failed query or an unlimited limit counts as unbounded.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace tarvel::platform::detail
