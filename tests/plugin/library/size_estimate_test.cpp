#include "plugin/library/size_estimate.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tarvel::plugin {
namespace {

constexpr std::uint64_t kMB = 1048576;

void WriteBytes(const std::string& windows_path, std::size_t size) {
  std::filesystem::create_directories(std::filesystem::path(test::native(windows_path)).parent_path());
  std::ofstream(test::native(windows_path), std::ios::binary) << std::string(size, 'x');
}

TEST(SizeEstimate, MegabytesWithTwoDecimalsOrSevenSignificantDigits) {
  const struct {
    std::uint64_t numerator, denominator;
    const char* text;
  } cases[] = {
      {0, 100, "0.00 MB"},
      {150, 100, "1.50 MB"},
      {1, 100, "0.01 MB"},
      {kMB, kMB, "1.00 MB"},
      {kMB / 2, kMB, "0.50 MB"},
      {1, kMB, "0.00 MB"},
      {kMB / 200, kMB, "0.00 MB"},       // 0.0049... stays below the half
      {kMB / 200 + 1, kMB, "0.01 MB"},   // 0.0050003...
      {5, 1000, "0.01 MB"},              // an exact half goes away from zero
      {12345675, 1000, "12345.68 MB"},
      {1234567890, 1000, "1234568.00 MB"},   // seven integer digits leave no decimals
      {1234564990, 10000, "123456.50 MB"},   // six leave one
      {999999949, 100, "9999999.00 MB"},
      {999999999, 100, "1E7 MB"},            // rounds up into an eighth integer digit
      {2147483647, 100, "2.147484E7 MB"},
      {1000000000, 100, "1E7 MB"},
      {3ull << 30, kMB, "3072.00 MB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MegabyteText(c.numerator, c.denominator), c.text) << c.numerator << "/" << c.denominator;
}

TEST(SizeEstimate, FileSizesInHundredthsRoundHalvesToEven) {
  const std::string folder = test::make_scratch_folder("sizes");
  const struct {
    std::size_t size;
    std::int64_t hundredths;
    const char* text;
  } cases[] = {
      {1048576, 100, "1.00 MB"}, {524288, 50, "0.50 MB"}, {1, 0, "0.00 MB"},   {0, 0, "0.00 MB"},
      {131072, 12, "0.13 MB"},   // 12.5 hundredths round to even, the text rounds away from zero
      {393216, 38, "0.38 MB"},   // 37.5
      {136315, 13, "0.13 MB"},   // 13.00001
  };
  for (const auto& c : cases) {
    const std::string path = folder + std::to_string(c.size) + ".bin";
    WriteBytes(path, c.size);
    std::int64_t hundredths = -1;
    std::string text;
    FileSizeText(path, hundredths, text);
    EXPECT_EQ(hundredths, c.hundredths) << c.size;
    EXPECT_EQ(text, c.text) << c.size;
  }
  std::int64_t hundredths = -1;
  std::string text = "x";
  FileSizeText(folder + "missing.bin", hundredths, text);
  EXPECT_EQ(hundredths, 0);
  EXPECT_EQ(text, "");
}

TEST(SizeEstimate, TheEstimateAddsEachFilesRoundedHundredths) {
  const std::string folder = test::make_scratch_folder("estimate");
  WriteBytes(folder + "01 One.mp3", 1048576);
  WriteBytes(folder + "CD1\\02 Two.mp3", 524288);
  WriteBytes(folder + "Album.m3u", 1);
  WriteBytes(folder + "README", 1048576);  // no "." in its name: not counted
  EXPECT_EQ(FolderSizeEstimate(ListFiles(folder, "*.*", true)), "1.50 MB");
  EXPECT_EQ(FolderSizeEstimate(ListFiles(folder, "*.*", false)), "1.00 MB");

  // 12 + 38 hundredths, where the sum of the sizes would make 0.50.
  const std::string halves = test::make_scratch_folder("halves");
  WriteBytes(halves + "a.bin", 131072);
  WriteBytes(halves + "b.bin", 393216);
  EXPECT_EQ(FolderSizeEstimate(ListFiles(halves, "*.*", true)), "0.50 MB");

  EXPECT_EQ(FolderSizeEstimate(ListFiles(folder + "gone\\", "*.*", true)), "0.00 MB");
}

TEST(SizeEstimate, AFileBetweenTwoAndFourGibibytesCountsItsWholeSize) {
  const std::string folder = test::make_scratch_folder("large");
  // Sparse: the size is real, the disk holds nothing of it.
  {
    std::ofstream(test::native(folder + "big.iso"), std::ios::binary);
  }
  std::filesystem::resize_file(test::native(folder + "big.iso"), 3ull << 30);
  WriteBytes(folder + "small.bin", 1048576);

  std::int64_t hundredths = 0;
  std::string text;
  FileSizeText(folder + "big.iso", hundredths, text);
  EXPECT_EQ(hundredths, 307200);
  EXPECT_EQ(text, "3072.00 MB");
  EXPECT_EQ(FolderSizeEstimate(ListFiles(folder, "*.*", true)), "3073.00 MB");
  std::filesystem::remove(test::native(folder + "big.iso"));
}

#ifndef _WIN32
// Kofter packs no link, so the estimate counts none: neither one to a file of the album, nor one to a
// file outside it, nor one that leads nowhere.
TEST(SizeEstimate, ALinkCountsNothing) {
  const std::string folder = test::make_scratch_folder("links");
  const std::string outside = test::make_scratch_folder("outside");
  WriteBytes(folder + "01 One.mp3", 1048576);
  WriteBytes(outside + "big.bin", 5 * 1048576);
  std::filesystem::create_symlink("01 One.mp3", test::native(folder + "02 Same.mp3"));
  std::filesystem::create_symlink(test::native(outside + "big.bin"), test::native(folder + "03 Out.mp3"));
  std::filesystem::create_symlink("gone.mp3", test::native(folder + "04 Gone.mp3"));
  ASSERT_EQ(ListFiles(folder, "*.*", true).size(), 4u);
  EXPECT_EQ(FolderSizeEstimate(ListFiles(folder, "*.*", true)), "1.00 MB");
}
#endif

}  // namespace
}  // namespace tarvel::plugin
