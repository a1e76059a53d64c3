/*
 * Gives the Windows answers to the listening-socket helpers: one listening socket, exclusive
 * address use, and descriptor accounting with no budget limit and none in use. SpareDescriptor
 * holds nothing here.
 */
#include "backend/server_sockets.h"

#include <winsock2.h>

#include "backend/native_errors.h"

#include <limits>

namespace tarvel::platform::detail {

std::size_t listening_sockets(std::size_t) { return 1; }

std::error_code prepare_listen_socket(std::uintptr_t native_socket, bool) {
  const BOOL on = TRUE;
  // SO_EXCLUSIVEADDRUSE stops other sockets from binding the same address; the bool argument is
  // ignored.
  if (::setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0)
    return from_native_error(WSAGetLastError());
  return {};
}

std::size_t descriptor_budget() { return std::numeric_limits<std::size_t>::max(); }

std::size_t descriptors_in_use() { return 0; }

bool unacknowledged_bytes(std::uintptr_t, std::uint64_t&) { return false; }

SpareDescriptor::SpareDescriptor() = default;

SpareDescriptor::~SpareDescriptor() = default;

bool SpareDescriptor::release() { return false; }

void SpareDescriptor::restore() {}

// Closes the socket at once instead of holding it, so release has nothing to give back.
void SpareDescriptor::keep(std::intptr_t descriptor) { ::closesocket(static_cast<SOCKET>(descriptor)); }

bool SpareDescriptor::missing() const { return false; }

}  // namespace tarvel::platform::detail
