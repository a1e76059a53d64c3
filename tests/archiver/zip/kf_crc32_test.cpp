/*
 * Checks KfCrc32Buffer, which folds bytes into a register that the caller starts at all ones and
 * inverts at the end. The published check values must come out, and splitting the input anywhere,
 * with an empty call between the pieces, must not change the result.
 */
#include "archiver/zip/kf_crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvel::archiver {
namespace {

std::uint32_t crc_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  KfCrc32Buffer(crc, bytes.data(), bytes.size());
  return ~crc;
}

TEST(Crc32Test, GivesTheStandardValues) {
  EXPECT_EQ(crc_of(""), 0u);
  EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(crc_of(std::string(1, '\x01')), 0xA505DF1Bu);  // the first step of the table: entry 1 is 0x77073096
}

TEST(Crc32Test, TheRegisterCarriesOverFromPieceToPiece) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  // split runs from 0 to the full length inclusive, so empty first and last pieces are covered.
  for (std::size_t split = 0; split <= text.size(); ++split) {
    std::uint32_t crc = 0xFFFFFFFF;
    KfCrc32Buffer(crc, text.data(), split);
    KfCrc32Buffer(crc, text.data() + split, 0);
    KfCrc32Buffer(crc, text.data() + split, text.size() - split);
    EXPECT_EQ(~crc, 0x414FA339u) << split;
  }
}

}  // namespace
}  // namespace tarvel::archiver
