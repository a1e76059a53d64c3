/*
 * Builds a PNG in memory and writes it in one go. Each pixel row gets a leading filter byte of 0,
 * and the rows are wrapped in a zlib stream of stored deflate blocks with an Adler-32 trailer.
 * That stream goes into a single IDAT chunk between IHDR and IEND, and each chunk carries a CRC-32
 * of its type and data.
 */
#include "png_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tarvel/platform/crc32.h"
#include "tarvel/platform/little_endian.h"

namespace tarvel::test {
namespace {

// PNG's own fields are big-endian; only the deflate block lengths are little-endian.
void put32be(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::uint32_t adler32(const std::string& data) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // b goes in the high 16 bits and a in the low; empty data gives 1.
  return b << 16 | a;
}

// Length, type, data and the CRC of type and data.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  std::string typed = std::string(type, 4) + data;
  png += typed;
  put32be(png, platform::crc32(0, typed.data(), typed.size()));
}

}  // namespace

bool write_png(const std::string& path, int width, int height, const std::vector<unsigned char>& rgb) {
  std::string raw;
  // Each row takes width*3 bytes plus its filter byte, so width 10 and height 2 give 62 bytes.
  raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * width * 3,
               static_cast<std::size_t>(width) * 3);
  }
  // The zlib header asks for deflate with a 32K window and no preset dictionary; 0x7801 is a
  // multiple of 31, as the header check needs.
  std::string zlib = "\x78\x01";
  // A stored block holds at most 65535 bytes, so 70000 bytes give one block of 65535 and a final
  // one of 4465. The at == 0 case makes empty data still yield one final empty block.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    bool last = at + length >= raw.size();
    // The block header byte sets BFINAL on the last block only, with BTYPE 00 for stored.
    zlib += static_cast<char>(last ? 1 : 0);
    platform::append_le16(zlib, static_cast<std::uint16_t>(length));
    // NLEN, the ones' complement of LEN, follows it, both little-endian.
    platform::append_le16(zlib, static_cast<std::uint16_t>(~length & 0xFFFF));
    zlib.append(raw, at, length);
    if (last) break;
  }
  put32be(zlib, adler32(raw));

  std::string header;
  put32be(header, static_cast<std::uint32_t>(width));
  put32be(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace

  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlib);
  chunk(png, "IEND", "");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose runs even when fwrite fell short, and a failed close also counts as failure.
  return std::fclose(file) == 0 && written;
}

}  // namespace tarvel::test
