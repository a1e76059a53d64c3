/*
 * Builds the byte table of the reflected CRC-32 at start-up and, on first use, eight derived
 * tables that let a buffer advance eight bytes a step.
 */
#include "archiver/utilities/kf_crc32.h"

namespace tarvel::archiver {

namespace {

std::array<std::uint32_t, 256> crc32_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Eight shift steps per byte value, with the polynomial xored in whenever a 1 bit falls out at
    // the bottom.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Plain arrays, not std::array: the loop below then costs the same in a build without inlining, where
// every element access through an operator would be a call.
struct SliceTables {
  std::uint32_t t[8][256];
};

SliceTables slice_tables() {
  SliceTables tables{};
  for (std::size_t n = 0; n < 256; ++n) tables.t[0][n] = KfCrc32Table[n];
  for (std::size_t n = 0; n < 256; ++n)
    for (std::size_t k = 1; k < 8; ++k)
      tables.t[k][n] = (tables.t[k - 1][n] >> 8) ^ tables.t[0][tables.t[k - 1][n] & 0xFF];
  return tables;
}

const SliceTables& crc_tables() {
  static const SliceTables tables = slice_tables();
  return tables;
}

}  // namespace

const std::array<std::uint32_t, 256> KfCrc32Table = crc32_table();

std::uint32_t KfCrc32Byte(std::uint8_t byte, std::uint32_t crc) {
  return KfCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

void KfCrc32Buffer(std::uint32_t& crc, const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  const std::uint32_t(*t)[256] = crc_tables().t;
  std::uint32_t c = crc;
  while (count >= 8) {
    // The register is folded into the first four bytes; the fourth byte is widened before its
    // shift by 24, so the top bit stays in unsigned arithmetic.
    std::uint32_t low = c ^ (bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24));
    std::uint32_t high = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24);
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
        t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
    bytes += 8;
    count -= 8;
  }
  while (count-- > 0) c = t[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  crc = c;
}

}  // namespace tarvel::archiver
