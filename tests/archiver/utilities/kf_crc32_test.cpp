/*
 * Checks the CRC-32 routines against the published check values and against each other. crc_of
 * wraps KfCrc32Buffer with the usual all-ones start and final inversion. A byte-at-a-time run over
 * random data must end in the same register as two buffer calls split at an uneven point.
 */
#include "archiver/utilities/kf_crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tarvel::archiver {
namespace {

// The register starts at all ones and is inverted at the end, so an empty input gives 0xFFFFFFFF
// inverted, which is 0.
std::uint32_t crc_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  KfCrc32Buffer(crc, bytes.data(), bytes.size());
  return ~crc;
}

TEST(Crc32Test, GivesTheStandardValues) {
  EXPECT_EQ(crc_of(""), 0u);
  EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32Test, EightBytesAStepGiveWhatOneByteAStepGives) {
  std::mt19937 random(7);
  std::string bytes(5000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  // The lengths lie on both sides of multiples of 8, and the split at length / 3 turns 1025 into
  // 341 and 684.
  for (std::size_t length : {1u, 7u, 8u, 9u, 63u, 1024u, 1025u, 4999u}) {
    std::uint32_t one_by_one = 0xFFFFFFFF;
    for (std::size_t i = 0; i < length; ++i) one_by_one = KfCrc32Byte(static_cast<std::uint8_t>(bytes[i]), one_by_one);
    // Split at an odd place, so that a step also starts off the eight-byte grid.
    std::uint32_t sliced = 0xFFFFFFFF;
    std::size_t split = length / 3;
    KfCrc32Buffer(sliced, bytes.data(), split);
    KfCrc32Buffer(sliced, bytes.data() + split, length - split);
    EXPECT_EQ(sliced, one_by_one) << length;
  }
}

TEST(KfCrc32Test, CrcTableIsTheStandardOne) {
  EXPECT_EQ(KfCrc32Table[1], 0x77073096u);
  EXPECT_EQ(KfCrc32Table[255], 0x2D02EF8Du);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (char c : std::string("123456789")) crc = KfCrc32Byte(static_cast<std::uint8_t>(c), crc);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

}  // namespace
}  // namespace tarvel::archiver
