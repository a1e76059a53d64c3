/*
 * Forwards to zlib's crc32_z, whose size_t length lets large buffers pass in one call.
 */
#include "tarvel/platform/crc32.h"

#include <zlib.h>

namespace tarvel::platform {

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), size));
}

}  // namespace tarvel::platform
