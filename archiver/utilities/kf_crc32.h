#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320) of the ZIP format.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tarvel::archiver {

// The table of the standard CRC-32 and one step of it.
extern const std::array<std::uint32_t, 256> KfCrc32Table;
std::uint32_t KfCrc32Byte(std::uint8_t byte, std::uint32_t crc);

// Advances a CRC-32 register (reflected polynomial 0xEDB88320) over the bytes. The caller starts the
// register at 0xFFFFFFFF and takes its complement at the end. Eight bytes a step through tables derived
// from KfCrc32Table, which gives the values of one table lookup per byte.
void KfCrc32Buffer(std::uint32_t& crc, const void* buffer, std::size_t count);

}  // namespace tarvel::archiver
