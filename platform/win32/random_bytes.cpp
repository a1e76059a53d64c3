/*
 * Fills a buffer from the system's preferred random generator, in calls of at most 1u << 20 bytes
 * so each count fits a ULONG; for example, 2.5 MiB takes three calls.
 */
#include "tarvel/platform/random_bytes.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "tarvel/platform/errors.h"

namespace tarvel::platform {

std::error_code random_bytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ULONG part = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 20));
    NTSTATUS status = ::BCryptGenRandom(nullptr, out, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return SystemError::general_failure;  // an NT status, which no system error number names
    out += part;
    size -= part;
  }
  return {};
}

}  // namespace tarvel::platform
