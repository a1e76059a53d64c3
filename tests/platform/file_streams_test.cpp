#include "tarvel/platform/file_streams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

TEST(ScratchFileTest, NobodyElseCanOpenItAndItGoesWithItsHandle) {
  std::string folder = test::make_scratch_folder("scratch");
  std::string path = folder + "VMS1.TMP";
  {
    OpenFile made;
    ASSERT_FALSE(made.create(path));
  }
  OpenFile scratch;
  ASSERT_FALSE(scratch.open_scratch(path));
  std::error_code error;
  EXPECT_EQ(scratch.write("scratch", 7, error), 7);
  EXPECT_EQ(scratch.seek(0, 0, error), 0);
  char back[8] = {};
  EXPECT_EQ(scratch.read(back, 7, error), 7);
  EXPECT_FALSE(error);
  EXPECT_EQ(std::string(back), "scratch");
  OpenFile other;
  EXPECT_TRUE(other.open(path, FileAccess::read, FileShare::read_write));
  scratch.close();
  EXPECT_FALSE(file_exists(path));
  EXPECT_TRUE(list_folder(folder, error).empty());
}

TEST(ScratchFileTest, AMissingFileCannotBeOpened) {
  std::string folder = test::make_scratch_folder("scratch");
  OpenFile scratch;
  EXPECT_EQ(scratch.open_scratch(folder + "missing.tmp"), make_error_code(SystemError::file_not_found));
  EXPECT_FALSE(scratch.is_open());
}

// The same failure gives the same code on both backends.
TEST(OpenFileTest, FailuresGiveTheCodesOfTheFailure) {
  std::string folder = test::make_scratch_folder("open");
  OpenFile file;
  EXPECT_EQ(file.open(folder + "none.txt", FileAccess::read, FileShare::read), make_error_code(SystemError::file_not_found));
  EXPECT_EQ(file.create(folder + "none\\a.txt"), make_error_code(SystemError::path_not_found));
  EXPECT_EQ(file.open(test::make_scratch_folder("folder"), FileAccess::read, FileShare::read),
            make_error_code(SystemError::access_denied));

  OpenFile holder;
  ASSERT_FALSE(holder.create(folder + "held.txt", FileAccess::write, FileShare::read));
  EXPECT_EQ(file.open(folder + "held.txt", FileAccess::write, FileShare::read_write),
            make_error_code(SystemError::sharing_violation));
  EXPECT_FALSE(file.open(folder + "held.txt", FileAccess::read, FileShare::read_write));

  std::error_code error;
  EXPECT_EQ(file.seek(-1, 0, error), -1);
  EXPECT_EQ(error, make_error_code(SystemError::negative_seek));
  file.close();
  char byte = 0;
  EXPECT_EQ(file.read(&byte, 1, error), 0);
  EXPECT_EQ(error, make_error_code(SystemError::invalid_handle));
  EXPECT_EQ(file.set_size(0), make_error_code(SystemError::invalid_handle));
}

#ifndef _WIN32
// A name that is a symbolic link opens nothing by open_unlinked, wherever the link leads; a plain file
// opens as by open.
TEST(OpenFileTest, AnUnlinkedOpenRefusesALinkAndOpensAFile) {
  const std::string folder = test::make_scratch_folder("unlinked");
  std::ofstream(test::native(folder + "real.txt")) << "real";
  ASSERT_EQ(::symlink(test::native(folder + "real.txt").c_str(), test::native(folder + "link.txt").c_str()), 0);
  OpenFile file;
  EXPECT_EQ(file.open_unlinked(folder + "link.txt", FileAccess::read, FileShare::read),
            make_error_code(SystemError::access_denied));
  EXPECT_FALSE(file.is_open());
  EXPECT_FALSE(file.open(folder + "link.txt", FileAccess::read, FileShare::read)) << "open follows it";
  EXPECT_FALSE(file.open_unlinked(folder + "real.txt", FileAccess::read, FileShare::read));
  std::error_code error;
  EXPECT_EQ(file.size(error), 4);
}
#endif

// Win32's rule for every pair of handles: the second open succeeds only when the first shares what the
// second does and the second shares what the first does.
TEST(OpenFileTest, SharingFollowsTheRuleOfWin32ForEveryPairOfModes) {
  std::string path = test::make_scratch_folder("sharing") + "shared.bin";
  {
    OpenFile made;
    ASSERT_FALSE(made.create(path));
  }
  const FileAccess accesses[] = {FileAccess::read, FileAccess::write, FileAccess::read_write};
  const FileShare shares[] = {FileShare::none, FileShare::read, FileShare::write, FileShare::read_write};
  auto reads = [](FileAccess access) { return access != FileAccess::write; };
  auto writes = [](FileAccess access) { return access != FileAccess::read; };
  auto lets_read = [](FileShare share) { return share == FileShare::read || share == FileShare::read_write; };
  auto lets_write = [](FileShare share) { return share == FileShare::write || share == FileShare::read_write; };
  auto allows = [&](FileShare share, FileAccess access) {
    return (!reads(access) || lets_read(share)) && (!writes(access) || lets_write(share));
  };
  for (FileAccess first_access : accesses)
    for (FileShare first_share : shares)
      for (FileAccess second_access : accesses)
        for (FileShare second_share : shares) {
          SCOPED_TRACE(testing::Message() << static_cast<int>(first_access) << "/" << static_cast<int>(first_share)
                                          << " then " << static_cast<int>(second_access) << "/"
                                          << static_cast<int>(second_share));
          OpenFile first, second;
          ASSERT_FALSE(first.open(path, first_access, first_share));
          bool expected = allows(first_share, second_access) && allows(second_share, first_access);
          std::error_code error = second.open(path, second_access, second_share);
          EXPECT_EQ(error, expected ? std::error_code() : make_error_code(SystemError::sharing_violation));
        }
}

// One call gives what the separate size and time calls give.
TEST(OpenFileTest, SizeAndWriteTimeComeTogetherFromTheHandle) {
  std::string path = test::make_scratch_folder("details") + "sized.bin";
  OpenFile file;
  ASSERT_FALSE(file.create(path));
  std::error_code error;
  ASSERT_EQ(file.write("twelve bytes", 12, error), 12);
  std::int64_t size = 0;
  std::uint64_t ticks = 0;
  ASSERT_FALSE(file.size_and_write_time(size, ticks));
  EXPECT_EQ(size, 12);
  EXPECT_EQ(ticks, file.write_time(error));
  EXPECT_NE(ticks, 0u);
  file.close();
  EXPECT_EQ(file.size_and_write_time(size, ticks), make_error_code(SystemError::invalid_handle));
  EXPECT_EQ(size, -1);
}

// An appending handle writes where the file ends at each write, whoever moved the end: someone else
// who cut the file or added to it, or its own set_size. A handle that does not append writes at its
// own position, so a file cut under it gets a gap; the mode goes with the handle that was set so.
TEST(OpenFileTest, AnAppendingHandleWritesAtTheEndWhereverItIs) {
  const std::string path = test::make_scratch_folder("append") + "log.txt";
  std::ofstream(test::native(path), std::ios::binary) << "start\n";
  const auto cut_by_someone_else = [&path] { std::ofstream(test::native(path), std::ios::binary) << "s"; };
  std::error_code error;
  OpenFile file;
  ASSERT_FALSE(file.open(path, FileAccess::read_write, FileShare::read_write));
  ASSERT_EQ(file.set_appending(), std::error_code());
  EXPECT_EQ(file.write("one\n", 4, error), 4);
  EXPECT_EQ(read_file(path, error), "start\none\n");
  cut_by_someone_else();
  EXPECT_EQ(file.write("two\n", 4, error), 4);
  std::ofstream(test::native(path), std::ios::binary | std::ios::app) << "+";
  EXPECT_EQ(file.write("three\n", 6, error), 6);
  EXPECT_EQ(read_file(path, error), "stwo\n+three\n");
  ASSERT_FALSE(file.set_size(2));
  EXPECT_EQ(file.write("four\n", 5, error), 5);
  EXPECT_EQ(read_file(path, error), "stfour\n");
  EXPECT_FALSE(error) << error.message();

  ASSERT_FALSE(file.open(path, FileAccess::write, FileShare::read_write));
  EXPECT_EQ(file.write("0123456789", 10, error), 10);
  cut_by_someone_else();
  EXPECT_EQ(file.write("ab", 2, error), 2);
  EXPECT_EQ(read_file(path, error), std::string("s\0\0\0\0\0\0\0\0\0ab", 12));
  file.close();
  EXPECT_EQ(file.set_appending(), make_error_code(SystemError::invalid_handle));
}

// Opening is all it takes to ask; a pipe without a writer must not hold the open.
TEST(OpenFileTest, OnlyAFileOfADiskIsARegularFileAndNoOpenWaits) {
  const std::string folder = test::make_scratch_folder("kinds");
  {
    OpenFile made;
    ASSERT_FALSE(made.create(folder + "file.zip"));
    EXPECT_TRUE(made.is_regular_file());
  }
  OpenFile file;
  ASSERT_FALSE(file.open(folder + "file.zip", FileAccess::read, FileShare::read));
  EXPECT_TRUE(file.is_regular_file());
  file.close();
  EXPECT_FALSE(file.is_regular_file());
#ifdef _WIN32
  // The device by its own name; a folder's "NUL" is a file, which this one does not hold.
  ASSERT_FALSE(file.open("\\\\.\\NUL", FileAccess::read, FileShare::read));
  EXPECT_FALSE(file.is_regular_file());
  EXPECT_EQ(file.open(folder + "NUL", FileAccess::read, FileShare::read), make_error_code(SystemError::file_not_found));
#else
  const std::string pipe = folder + "pipe.zip";
  ASSERT_EQ(::mkfifo(test::native(pipe).c_str(), 0600), 0);
  auto opened = std::async(std::launch::async, [&pipe] {
    OpenFile fifo;
    return !fifo.open(pipe, FileAccess::read, FileShare::read) && !fifo.is_regular_file();
  });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    std::ofstream writer(test::native(pipe));  // lets the held open go on, so the test can end
    ADD_FAILURE() << "the open of a pipe waited for a writer";
  }
  EXPECT_TRUE(opened.get());
#endif
}

}  // namespace
}  // namespace tarvel::platform
