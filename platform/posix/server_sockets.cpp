/*
 * Socket and descriptor helpers for the server backend: listen-socket options, the process's
 * descriptor limit and count, a socket's queued outgoing bytes, and SpareDescriptor, which holds
 * one descriptor (by default on /dev/null) that can be closed and reopened.
 */
#include "backend/server_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "backend/native_errors.h"

#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace tarvel::platform::detail {

std::size_t listening_sockets(std::size_t io_threads) { return io_threads; }

std::error_code prepare_listen_socket(std::uintptr_t native_socket, bool shared) {
  const int on = 1;
  if (::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return last_native_error();
  // With shared set, several sockets may bind the same port and the system spreads connections
  // among them.
  if (shared && ::setsockopt(static_cast<int>(native_socket), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
    return last_native_error();
  return {};
}

std::size_t descriptor_budget() {
  rlimit limit{};
  // A failed query, like no limit at all, counts as unlimited.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t descriptors_in_use() {
  // The system's list of the process's descriptors, less the one that reads it.
  for (const char* listing : {"/proc/self/fd", "/dev/fd"}) {
    DIR* folder = ::opendir(listing);
    if (!folder) continue;
    std::size_t count = 0;
    // Names starting with '.' are "." and "..", not descriptors.
    while (const dirent* entry = ::readdir(folder))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(folder);
    return count > 0 ? count - 1 : 0;
  }
  // No such list: every number below the limit is asked for.
  const std::size_t highest = std::min<std::size_t>(descriptor_budget(), 65536);
  std::size_t count = 0;
  for (std::size_t fd = 0; fd < highest; ++fd)
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++count;
  return count;
}

bool unacknowledged_bytes(std::uintptr_t native_socket, std::uint64_t& bytes) {
#ifdef SIOCOUTQ
  int queued = 0;
  // SIOCOUTQ gives the bytes still in the socket's send queue; without it the answer is always
  // false.
  if (::ioctl(static_cast<int>(native_socket), SIOCOUTQ, &queued) != 0 || queued < 0) return false;
  bytes = static_cast<std::uint64_t>(queued);
  return true;
#else
  (void)native_socket;
  (void)bytes;
  return false;
#endif
}

SpareDescriptor::SpareDescriptor() { restore(); }

SpareDescriptor::~SpareDescriptor() { release(); }

// True only when a descriptor was held and has now been closed.
bool SpareDescriptor::release() {
  if (handle_ < 0) return false;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
  return true;
}

void SpareDescriptor::restore() {
  // Opens only when nothing is held, so calling it twice keeps one descriptor.
  if (handle_ < 0) handle_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Takes over the given descriptor after closing any held one; the destructor closes it in turn.
void SpareDescriptor::keep(std::intptr_t descriptor) {
  release();
  handle_ = descriptor;
}

bool SpareDescriptor::missing() const { return handle_ < 0; }

}  // namespace tarvel::platform::detail
