/*
 * Checks the little-endian helpers: append and store write the lowest byte first, the load
 * functions and LittleEndianReader read those bytes back, and unaligned addresses work.
 */
#include "tarvel/platform/little_endian.h"

#include <gtest/gtest.h>

namespace tarvel::platform {
namespace {

TEST(LittleEndian, LowestByteFirstAndBackAgain) {
  std::string bytes;
  append_le16(bytes, 0xBEEF);
  append_le32(bytes, 0x12345678u);
  append_le64(bytes, 0x0102030405060708ULL);
  // Each value appears lowest byte first, so 0xBEEF becomes EF then BE. The 14 bytes are 2 + 4 +
  // 8, which puts the later loads at offsets 2 and 6.
  EXPECT_EQ(bytes, std::string("\xEF\xBE\x78\x56\x34\x12\x08\x07\x06\x05\x04\x03\x02\x01", 14));
  EXPECT_EQ(load_le16(bytes.data()), 0xBEEF);
  EXPECT_EQ(load_le32(bytes.data() + 2), 0x12345678u);
  EXPECT_EQ(load_le64(bytes.data() + 6), 0x0102030405060708ULL);

  // The top bit of every width survives, and unaligned places work.
  unsigned char buffer[1 + 8] = {};
  for (std::uint64_t value : {0x0ULL, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000001ULL}) {
    store_le64(buffer + 1, value);
    EXPECT_EQ(load_le64(buffer + 1), value);
    store_le32(buffer + 1, static_cast<std::uint32_t>(value));
    EXPECT_EQ(load_le32(buffer + 1), static_cast<std::uint32_t>(value));
    store_le16(buffer + 1, static_cast<std::uint16_t>(value));
    EXPECT_EQ(load_le16(buffer + 1), static_cast<std::uint16_t>(value));
  }
}

TEST(LittleEndian, TheReaderTakesTheFieldsInTurn) {
  std::string bytes;
  append_le32(bytes, 0x04034B50u);
  append_le16(bytes, 0x8001);
  append_le64(bytes, 0xFEDCBA9876543210ULL);
  append_le16(bytes, 0x0014);
  // The reader starts at the given pointer and moves past each field as it reads it, so four calls
  // cover the 16 appended bytes in order.
  LittleEndianReader in(bytes.data());
  EXPECT_EQ(in.u32(), 0x04034B50u);
  EXPECT_EQ(in.u16(), 0x8001);
  EXPECT_EQ(in.u64(), 0xFEDCBA9876543210ULL);
  EXPECT_EQ(in.u16(), 0x0014);
}

}  // namespace
}  // namespace tarvel::platform
