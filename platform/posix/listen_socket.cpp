#include "listen_socket.h"

#include <sys/socket.h>

#include "native_errors.h"

namespace tarvel::platform::detail {

std::error_code prepare_listen_socket(std::uintptr_t native_socket) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return last_native_error();
  return {};
}

}  // namespace tarvel::platform::detail
