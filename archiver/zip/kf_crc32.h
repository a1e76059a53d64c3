#pragma once
// The CRC-32 of the ZIP format (the standard one, reflected polynomial 0xEDB88320), on the layer's.
#include <cstddef>
#include <cstdint>

namespace tarvel::archiver {

// Advances a CRC-32 register over the bytes. The caller starts the register at 0xFFFFFFFF and takes
// its complement at the end; a count of 0 leaves it as it was.
void KfCrc32Buffer(std::uint32_t& crc, const void* buffer, std::size_t count);

}  // namespace tarvel::archiver
