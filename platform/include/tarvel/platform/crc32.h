#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320, as ZIP archives and PNG images use it): zlib's
// crc32. Start from 0 and feed the bytes in as many pieces as wanted.
#include <cstddef>
#include <cstdint>

namespace tarvel::platform {

// The CRC-32 of the bytes that gave crc, followed by these.
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

}  // namespace tarvel::platform
