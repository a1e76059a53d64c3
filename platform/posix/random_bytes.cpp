/*
 * Fills the buffer from getrandom, calling again until every byte has come, since one call may
 * return fewer.
 */
#include "tarvel/platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

#include "backend/native_errors.h"

namespace tarvel::platform {

std::error_code random_bytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t got = ::getrandom(out, size, 0);
    if (got < 0) {
      // An interrupted call is simply retried.
      if (errno == EINTR) continue;
      return detail::last_native_error();
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace tarvel::platform
