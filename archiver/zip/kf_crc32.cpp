#include "archiver/zip/kf_crc32.h"

#include "tarvel/platform/crc32.h"

namespace tarvel::archiver {

// The layer's CRC-32 takes and gives the complement of the register.
void KfCrc32Buffer(std::uint32_t& crc, const void* buffer, std::size_t count) {
  crc = ~platform::crc32(~crc, buffer, count);
}

}  // namespace tarvel::archiver
