#include "tarvel/platform/random_bytes.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <system_error>

namespace tarvel::platform {

void random_bytes(void* buffer, std::size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ULONG part = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 20));
    NTSTATUS status = ::BCryptGenRandom(nullptr, out, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0)
      throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
    out += part;
    size -= part;
  }
}

}  // namespace tarvel::platform
