#include "tarvel/platform/crc32.h"

#include <zlib.h>

#include <algorithm>

namespace tarvel::platform {

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size) {
  // zlib counts a piece in an unsigned int: larger ones go in turn.
  const auto* bytes = static_cast<const Bytef*>(data);
  uLong c = crc;
  while (size > 0) {
    const std::size_t piece = std::min<std::size_t>(size, 1u << 30);
    c = ::crc32(c, bytes, static_cast<uInt>(piece));
    bytes += piece;
    size -= piece;
  }
  return static_cast<std::uint32_t>(c);
}

std::uint32_t crc32_table_entry(std::uint8_t index) { return static_cast<std::uint32_t>(get_crc_table()[index]); }

}  // namespace tarvel::platform
