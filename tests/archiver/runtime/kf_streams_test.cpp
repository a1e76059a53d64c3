#include "archiver/runtime/kf_streams.h"

#include <gtest/gtest.h>

#include <string>

#include "tarvel/platform/file_details.h"
#include "test_files.h"

namespace tarvel::archiver {
namespace {

using test_files::make_file;

class FileStreamTest : public testing::Test {
 protected:
  std::string folder_ = test::make_scratch_folder("file-stream");
};

// A file that nobody may write to while it is read gives its size and time once, and its reads end at
// that size, in pieces of any length.
TEST_F(FileStreamTest, AReaderThatDeniesWritersSeesTheWholeFileAndItsDetails) {
  const std::string path = folder_ + "source.bin", bytes(10000, 'k');
  make_file(path, bytes);
  TFileStream stream(path, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(stream.Size(), 10000);
  std::error_code error;
  EXPECT_EQ(stream.DosDateTime(), platform::dos_date_time(platform::file_write_time(path, error)));
  std::string back;
  char piece[4096];
  for (std::int64_t got; (got = stream.Read(piece, sizeof piece)) > 0;) {
    back.append(piece, static_cast<std::size_t>(got));
    EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(back.size()));
  }
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(stream.Read(piece, sizeof piece), 0);
  stream.SetPosition(9990);
  EXPECT_EQ(stream.Read(piece, sizeof piece), 10);
  EXPECT_EQ(stream.Seek(-4, soFromEnd), 9996);
  EXPECT_EQ(stream.Read(piece, sizeof piece), 4);
  EXPECT_EQ(stream.Size(), 10000);
}

// A file others may write to, or that the stream writes itself, is asked for its size each time.
TEST_F(FileStreamTest, SizesFollowWritesOfTheStreamAndOfOthers) {
  const std::string path = folder_ + "growing.bin";
  make_file(path, "");
  TFileStream writer(path, fmOpenReadWrite | fmShareDenyNone);
  writer.WriteBuffer("12345", 5);
  EXPECT_EQ(writer.Size(), 5);
  EXPECT_EQ(writer.Position(), 5);
  TFileStream reader(path, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(reader.Size(), 5);
  writer.WriteBuffer("6789", 4);
  EXPECT_EQ(reader.Size(), 9);
  char back[16] = {};
  EXPECT_EQ(reader.Read(back, sizeof back), 9);
  EXPECT_EQ(std::string(back), "123456789");
  writer.SetSize(3);
  EXPECT_EQ(writer.Position(), 3);
  EXPECT_EQ(writer.Size(), 3);
  writer.WriteBuffer("x", 1);
  EXPECT_EQ(test_files::file_bytes(path), "123x");
}

}  // namespace
}  // namespace tarvel::archiver
