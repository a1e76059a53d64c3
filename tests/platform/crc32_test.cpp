/*
 * Checks the layer's CRC-32 against well-known check values, and shows that a running CRC used as
 * the seed of the next call sums a text piece by piece.
 */
#include "tarvel/platform/crc32.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvel::platform {
namespace {

std::uint32_t crc_of(const std::string& bytes) { return crc32(0, bytes.data(), bytes.size()); }

TEST(Crc32, TheStandardCheckValuesAndPieceByPiece) {
  EXPECT_EQ(crc_of(""), 0u);
  EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(crc_of(std::string(1, '\0')), 0xD202EF8Du);
  EXPECT_EQ(crc_of("IEND"), 0xAE426082u);  // the CRC of every PNG image's last chunk

  const std::string text = "The quick brown fox jumps over the lazy dog";
  // Split 0 seeds the second call with 0. The last split gives the second call no bytes, so it
  // must return its seed unchanged.
  for (std::size_t split = 0; split <= text.size(); ++split) {
    const std::uint32_t first = crc32(0, text.data(), split);
    EXPECT_EQ(crc32(first, text.data() + split, text.size() - split), 0x414FA339u) << split;
  }
}

}  // namespace
}  // namespace tarvel::platform
