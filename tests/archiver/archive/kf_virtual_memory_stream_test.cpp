/*
 * Tests a paged stream that keeps up to a page limit of 4096-byte pages in memory and moves the
 * rest into a swap file made in SwapFolder. The fixture gives each test a fresh stream whose swap
 * folder is its own scratch folder. Two helpers make seeded random bytes and read a whole stream
 * back from position 0. The tests cover the default limits, when swapping starts, a long random
 * check against a plain string, reads and seeks past the end, shrinking and growing, how a memory
 * limit is rounded, and where the swap file is made, removed or reported as failing.
 */
#include "archiver/archive/kf_virtual_memory_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "archiver/runtime/kf_errors.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::archiver {
namespace {

// The same size and seed always give the same bytes, so a test can compare against its own copy;
// each byte is the low 8 bits of one mt19937 draw.
std::string pattern(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Rewinds first, so the result does not depend on where the last call left the position;
// ReadBuffer is asked for exactly Size() bytes.
std::string read_all(TStream& stream) {
  stream.SetPosition(0);
  std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
  stream.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

class VirtualMemoryStreamTest : public testing::Test {
 protected:
  // folder_ is declared before stream_, so both are built before this body runs and the assignment
  // sees the finished folder name before any write can need a swap file.
  VirtualMemoryStreamTest() { stream_.SwapFolder = folder_; }
  std::string folder_ = test::make_scratch_folder("vms");
  TKfVirtualMemoryStream stream_;
};

TEST_F(VirtualMemoryStreamTest, StartsEmptyWithOnePageAndNoSwap) {
  EXPECT_EQ(stream_.Size(), 0);
  EXPECT_EQ(stream_.Position(), 0);
  EXPECT_EQ(stream_.PagesInMemory(), 1);
  // 102400 bytes over 25 pages gives the 4096-byte page that later tests rely on.
  EXPECT_EQ(stream_.MemoryLimit(), 102400);
  EXPECT_EQ(stream_.PageLimit(), 25);
  EXPECT_FALSE(stream_.HasSwapFile());
}

TEST_F(VirtualMemoryStreamTest, SwapsOnlyPastTheMemoryLimitAndReadsEverythingBack) {
  std::string data = pattern(102400, 1);
  stream_.WriteBuffer(data.data(), 102400);
  // 102400 bytes fill the 25 pages exactly, so nothing has to leave memory yet.
  EXPECT_EQ(stream_.PagesInMemory(), 25);
  EXPECT_FALSE(stream_.HasSwapFile());
  // The 102401st byte needs a 26th page, so one 4096-byte page goes out to the swap file.
  stream_.WriteBuffer("x", 1);
  ASSERT_TRUE(stream_.HasSwapFile());
  EXPECT_EQ(stream_.SwapSize(), 4096);
  // rfind from position 0 checks that the name starts with the folder followed by VMS.
  EXPECT_EQ(stream_.SwapFileName().rfind(folder_ + "VMS", 0), 0u) << stream_.SwapFileName();
  EXPECT_EQ(read_all(stream_), data + "x");
}

// Pages leave and come back in runs of the swap file: a page read along with another, then changed and
// sent out again, must come back changed, whatever the order. With two pages in memory nearly every
// step moves pages.
TEST(VirtualMemoryStreamModelTest, RandomReadsAndWritesMatchAnInMemoryCopy) {
  struct Case {
    std::int64_t memory_limit;
    std::int64_t hot_spot;  // where half of the positions fall, around the end of the page memory
  };
  // At 8192 bytes only two pages stay in memory, so pages move on almost every step.
  for (const Case& test : {Case{102400, 102400}, Case{8192, 8192}}) {
    SCOPED_TRACE(test.memory_limit);
    TKfVirtualMemoryStream stream;
    stream.SwapFolder = test::make_scratch_folder("vms-model");
    stream.ApplyMemoryLimit(test.memory_limit);
    std::mt19937 random(7);
    std::string model;
    std::int64_t position = 0;
    for (int step = 0; step < 3000; ++step) {
      // 0 writes, 1 reads, 2 moves the position; the stream and the model take the same step.
      int action = static_cast<int>(random() % 3);
      if (action == 0) {
        std::size_t count = random() % 9000;
        std::string bytes = pattern(count, static_cast<unsigned>(step));
        stream.SetPosition(position);
        ASSERT_EQ(stream.Write(bytes.data(), static_cast<std::int64_t>(count)), static_cast<std::int64_t>(count));
        // A write past the model's end grows it with zeros, as the stream shows for the gap.
        if (model.size() < position + count) model.resize(position + count, '\0');
        model.replace(static_cast<std::size_t>(position), count, bytes);
        position += static_cast<std::int64_t>(count);
      } else if (action == 1) {
        std::size_t count = random() % 9000;
        std::string bytes(count, '\0');
        stream.SetPosition(position);
        std::int64_t got = stream.Read(bytes.data(), static_cast<std::int64_t>(count));
        // The expected count is what lies between position and end, and 0 past the end; for
        // example size 100, position 95 and count 20 give 5.
        std::int64_t expected = std::max<std::int64_t>(0, std::min<std::int64_t>(count, model.size() - position));
        ASSERT_EQ(got, expected);
        if (got > 0) {
          ASSERT_EQ(bytes.substr(0, static_cast<std::size_t>(got)), model.substr(static_cast<std::size_t>(position), got));
        }
        position += got;
      } else {
        // Anywhere up to a little beyond the end, around the hot spot most of the time.
        position = static_cast<std::int64_t>(random() % (model.size() + 5000));
        // For the 8192 case this picks positions 2192 to 14191, on both sides of the last page
        // kept in memory.
        if (random() % 2 == 0) position = std::max<std::int64_t>(0, test.hot_spot - 6000) + random() % 12000;
      }
      // Checked after every step, so a mismatch shows at the step that caused it.
      ASSERT_EQ(stream.Size(), static_cast<std::int64_t>(model.size()));
    }
    // Passing 102400 bytes means even the 102400 case had to use the swap file.
    EXPECT_GT(model.size(), 102400u);
    EXPECT_TRUE(stream.HasSwapFile());
    EXPECT_EQ(read_all(stream), model);
  }
}

// After the write the position is 10, so the first read gets 0; from 6 it gets the 4 bytes left,
// and from 50 it gets 0 without moving the position.
TEST_F(VirtualMemoryStreamTest, ReadsAtTheEndGiveWhatIsLeft) {
  stream_.WriteBuffer("0123456789", 10);
  char buffer[10];
  EXPECT_EQ(stream_.Read(buffer, 10), 0);
  stream_.SetPosition(6);
  EXPECT_EQ(stream_.Read(buffer, 10), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(stream_.Position(), 10);
  stream_.SetPosition(50);
  EXPECT_EQ(stream_.Read(buffer, 10), 0);
  EXPECT_EQ(stream_.Position(), 50);
}

TEST_F(VirtualMemoryStreamTest, SeeksWithoutBoundsAndRefusesOtherOrigins) {
  stream_.WriteBuffer("abc", 3);
  // Seeking past the end is allowed: 3 plus 10 gives 13.
  EXPECT_EQ(stream_.Seek(0, soFromEnd), 3);
  EXPECT_EQ(stream_.Seek(10, soFromCurrent), 13);
  try {
    stream_.Seek(0, 3);
    ADD_FAILURE() << "origin 3 was taken";
  } catch (const EKfVMSInvalidOrigin& e) {
    EXPECT_EQ(e.ErrorCode, 201);
    EXPECT_EQ(e.Message, "VMS: invalid origin 3, should be 0, 1, 2");
  }
}

TEST_F(VirtualMemoryStreamTest, WritingBeyondTheEndLeavesZeros) {
  // On an empty stream this moves to 10000, so the one byte written leaves 10000 zero bytes before
  // it.
  stream_.Seek(10000, soFromEnd);
  stream_.WriteBuffer("z", 1);
  EXPECT_EQ(stream_.Size(), 10001);
  EXPECT_EQ(read_all(stream_), std::string(10000, '\0') + "z");
}

TEST_F(VirtualMemoryStreamTest, ShrinkingReleasesPagesBeyondTheEnd) {
  std::string data = pattern(20000, 3);
  stream_.WriteBuffer(data.data(), 20000);
  stream_.SetPosition(12000);
  // 20000 bytes used five pages; 5000 keeps pages 0 and 1, bytes 0 to 8191, and the position 12000
  // is pulled back to the new end.
  stream_.SetSize(5000);
  EXPECT_EQ(stream_.Size(), 5000);
  EXPECT_EQ(stream_.Position(), 5000);
  EXPECT_EQ(stream_.PagesInMemory(), 2);
  stream_.SetPosition(4096);
  char buffer[2000];
  // From 4096 only 904 bytes lie before the end at 5000.
  ASSERT_EQ(stream_.Read(buffer, 2000), 904);
  EXPECT_EQ(std::string(buffer, 904), data.substr(4096, 904));
  // Grown again, the stream shows zeros past the old end.
  stream_.SetSize(6000);
  stream_.SetPosition(5000);
  ASSERT_EQ(stream_.Read(buffer, 1000), 1000);
  EXPECT_EQ(std::string(buffer, 1000), std::string(1000, '\0'));
}

TEST_F(VirtualMemoryStreamTest, ShrinkingPastSwappedPagesStopsReadingThemBack) {
  std::string data = pattern(200000, 4);
  // 200000 bytes need 49 pages, well past the 25 allowed, so most of them are swapped out.
  stream_.WriteBuffer(data.data(), 200000);
  stream_.SetSize(4096);
  EXPECT_EQ(stream_.SwapSize(), 4096);
  // Growing again must show zeros from 100000 to 150000, even where the swap file once held data.
  stream_.SetSize(150000);
  stream_.SetPosition(100000);
  std::string tail(50000, '\x01');
  ASSERT_EQ(stream_.Read(tail.data(), 50000), 50000);
  EXPECT_EQ(tail, std::string(50000, '\0'));
  stream_.SetPosition(0);
  std::string head(4096, '\0');
  stream_.ReadBuffer(head.data(), 4096);
  // The one page kept by the shrink still holds the first 4096 original bytes.
  EXPECT_EQ(head, data.substr(0, 4096));
}

TEST_F(VirtualMemoryStreamTest, MemoryLimitIsWholePagesUpToTheMostAndNotBelowOne) {
  // 5000 rounds up to two whole pages, 8192 bytes; 2 MiB is cut to 256 pages, 1048576 bytes; 0
  // throws and leaves the limit as it was.
  stream_.ApplyMemoryLimit(5000);
  EXPECT_EQ(stream_.MemoryLimit(), 8192);
  EXPECT_EQ(stream_.PageLimit(), 2);
  stream_.ApplyMemoryLimit(2 * 1024 * 1024);
  EXPECT_EQ(stream_.PageLimit(), 256);
  EXPECT_EQ(stream_.MemoryLimit(), 1048576);
  EXPECT_THROW(stream_.ApplyMemoryLimit(0), std::invalid_argument);
  EXPECT_EQ(stream_.PageLimit(), 256);
}

TEST_F(VirtualMemoryStreamTest, LoweringTheLimitMovesWrittenPagesOut) {
  std::string data = pattern(40000, 5);
  stream_.WriteBuffer(data.data(), 40000);
  // A limit of 1 still allows one page, so of the ten pages 40000 bytes use, nine must go to the
  // swap file.
  stream_.ApplyMemoryLimit(1);
  EXPECT_EQ(stream_.PagesInMemory(), 1);
  EXPECT_TRUE(stream_.HasSwapFile());
  EXPECT_EQ(read_all(stream_), data);
}

TEST_F(VirtualMemoryStreamTest, ASwapFolderThatIsMissingMeansTheSystemsTemporaryFolder) {
  TKfVirtualMemoryStream other;
  // This folder is never made, so the swap file goes to the system's temporary folder.
  other.SwapFolder = folder_ + "missing\\";
  std::string data = pattern(110000, 6);
  other.WriteBuffer(data.data(), 110000);
  ASSERT_TRUE(other.HasSwapFile());
  EXPECT_EQ(other.SwapFileName().find("missing"), std::string::npos);
  EXPECT_EQ(read_all(other), data);
}

TEST(VirtualMemoryStreamLifeTest, DestroyingTheStreamDeletesItsSwapFile) {
  std::string folder = test::make_scratch_folder("vms-end");
  std::string swap;
  {
    TKfVirtualMemoryStream stream;
    stream.SwapFolder = folder;
    std::string data = pattern(120000, 8);
    stream.WriteBuffer(data.data(), 120000);
    swap = stream.SwapFileName();
    ASSERT_TRUE(stream.HasSwapFile());
    EXPECT_EQ(read_all(stream), data);
  }
  // Leaving the scope destroyed the stream; neither its swap file nor any other entry is left in
  // the folder.
  EXPECT_FALSE(platform::file_exists(swap));
  std::error_code error;
  EXPECT_TRUE(platform::list_folder(folder, error).empty());
}

// A swap file that cannot be made is reported with the folder it was to be made in and the system's
// reason: here the system's temporary folder, which does not exist.
TEST(VirtualMemoryStreamLifeTest, ASwapFileThatCannotBeMadeIsReportedWithItsFolderAndTheReason) {
#ifdef _WIN32
  const char* variable = "TMP";
#else
  const char* variable = "TMPDIR";
#endif
  const std::string missing = test::make_scratch_folder("vms-nowhere") + "missing\\";
  const char* old = std::getenv(variable);
  // The old value is kept to put back afterwards; an unset variable comes back as an empty one.
  const std::string kept = old != nullptr ? old : "";
#ifdef _WIN32
  test::set_environment(variable, missing);
#else
  // Outside Windows the variable gets the path in the platform's own form.
  test::set_environment(variable, test::native(missing));
#endif
  std::string message;
  {
    // No SwapFolder is set, so the stream turns to the temporary folder the variable names.
    TKfVirtualMemoryStream stream;
    std::string data = pattern(110000, 9);
    try {
      stream.WriteBuffer(data.data(), 110000);
    } catch (const EKfVMSErrorOpenSwap& e) {
      message = e.what();
    }
  }
  // Put back once the stream is gone and before the message is checked.
  test::set_environment(variable, kept);
  EXPECT_EQ(message, "VMS: Cannot open swap file " + missing + ". The directory name is invalid.");
}

}  // namespace
}  // namespace tarvel::archiver
