#include "archiver/archive/kf_span_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "archiver/runtime/kf_errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/volumes.h"
#include "test_support.h"

namespace tarvel::archiver {
namespace {

// A missing file reads as "<missing>", so it never compares equal to an empty file.
std::string contents(const std::string& path) {
  std::string bytes;
  std::error_code error;
  bytes = platform::read_file(path, error);
  return error ? std::string("<missing>") : bytes;
}

// Repeats the alphabet from first, so any dropped or misplaced byte shows: bytes(3) is "abc", and
// bytes(28) ends in "ab".
std::string bytes(std::size_t count, char first = 'a') {
  std::string text(count, '\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char>(first + i % 26);
  return text;
}

struct ImageRequest {
  std::int32_t number;
  std::string name;
};

class SpanStreamTest : public testing::Test {
 protected:
  // Drive R is removed after every test, whether or not the test set it up.
  ~SpanStreamTest() override { platform::remove_stand_in_drive('R'); }

  // The hook accepts every proposed name and notes what it was asked.
  void Record(TKfSpanStream& stream) {
    // The proposed name is left as it is, so the stream goes on under its own span file name.
    stream.OnRequestImage = [this](TObject& sender, std::int32_t number, std::string& name, bool&) {
      EXPECT_NE(dynamic_cast<TKfSpanStream*>(&sender), nullptr);
      requests_.push_back({number, name});
    };
  }

  std::string folder_ = test::make_scratch_folder("span");
  std::vector<ImageRequest> requests_;
};

TEST_F(SpanStreamTest, NeedsAFullPath) {
  for (const char* name : {"archive.zip", "out\\archive.zip", "out/archive.zip"}) {
    try {
      TKfSpanStream stream(name, 0, mkLocal, fmCreate);
      ADD_FAILURE() << name << " was taken";
    } catch (const EKfException& e) {
      EXPECT_EQ(e.Message, "Full Path Required");
      EXPECT_EQ(e.ErrorCode, 0);
    }
  }
  std::error_code error;
  EXPECT_TRUE(platform::list_folder(folder_, error).empty());
}

TEST_F(SpanStreamTest, WritesStraightToOneFileOnALocalDrive) {
  std::string name = folder_ + "x.zip";
  {
    TKfSpanStream stream(name, 0, mkLocal, fmCreate);
    EXPECT_TRUE(stream.Writing());
    EXPECT_TRUE(platform::file_exists(name));
    std::string data = bytes(1234);
    stream.WriteBuffer(data.data(), 1234);
    // While writing, a seek does not move the stream: it returns the current position, 1234.
    EXPECT_EQ(stream.Seek(0, soFromBeginning), 1234);
    EXPECT_EQ(stream.Position(), 1234);
    EXPECT_EQ(stream.TotalWritten(), 1234);
    // With span size 0 nothing is counted for a span: BytesWritten stays 0 while TotalWritten is
    // 1234.
    EXPECT_EQ(stream.BytesWritten(), 0);
    EXPECT_EQ(stream.SpanNumber(), 0);
  }
  EXPECT_EQ(contents(name), bytes(1234));
  TKfSpanStream reader(name, 0, mkLocal, fmOpenRead);
  EXPECT_FALSE(reader.Writing());
  // Four bytes back from the end of 1234 is 1230, so a read of 10 returns only 4.
  EXPECT_EQ(reader.Seek(-4, soFromEnd), 1230);
  char tail[10];
  EXPECT_EQ(reader.Read(tail, 10), 4);
  EXPECT_EQ(std::string(tail, 4), bytes(1234).substr(1230));
  EXPECT_EQ(reader.Read(tail, 10), 0);  // the end of the span, and no hook
  // A seek past the end stops at the span's length.
  EXPECT_EQ(reader.Seek(5000, soFromBeginning), 1234);
}

// Small records are gathered and big pieces go straight on: the file gets them all in their order, and
// the position counts what is still gathered.
TEST_F(SpanStreamTest, GatheredWritesReachTheFileInTheirOrder) {
  std::string name = folder_ + "many.zip", expected;
  { TKfSpanStream create(name, 0, mkLocal, fmCreate); }
  // Written out as the save does: others may read meanwhile.
  TKfSpanStream stream(name, 0, mkLocal, fmOpenWrite | fmShareDenyWrite);
  for (int record = 0; record < 3000; ++record) {
    // Records 7, 507 and so on up to 2507 are 300,000 bytes each; all the others are 1 to 97
    // bytes.
    std::string piece = record % 500 == 7 ? bytes(300000) : bytes(static_cast<std::size_t>(1 + record % 97));
    stream.WriteBuffer(piece.data(), static_cast<std::int64_t>(piece.size()));
    expected += piece;
    // The position counts bytes that are still gathered.
    ASSERT_EQ(stream.Position(), static_cast<std::int64_t>(expected.size()));
  }
  // Before Flush the file holds less than was written, because some bytes are still gathered.
  EXPECT_LT(contents(name).size(), expected.size());
  stream.Flush();
  EXPECT_TRUE(contents(name) == expected);  // not printed: a megabyte
  stream.WriteBuffer("tail", 4);
  // Cutting two bytes off "tail" leaves "ta", so the gathered tail reached the file before the
  // cut.
  stream.SetSize(stream.Position() - 2);
  EXPECT_TRUE(contents(name) == expected + "ta");
}

TEST_F(SpanStreamTest, ReadAndWriteModeIsAReadingStream) {
  std::string name = folder_ + "rw.zip";
  { TKfSpanStream create(name, 0, mkLocal, fmCreate); }
  {
    TKfSpanStream stream(name, 0, mkLocal, fmOpenReadWrite);
    EXPECT_FALSE(stream.Writing());
    // Opened for reading and writing, the stream only reads: Write returns 0 and the file stays
    // empty.
    EXPECT_EQ(stream.Write("abc", 3), 0);
  }
  EXPECT_EQ(contents(name), "");
}

TEST_F(SpanStreamTest, LocalSpansFollowTheThreshold) {
  std::string name = folder_ + "x.zip";
  std::string data = bytes(2500);
  {
    TKfSpanStream stream(name, 1000, mkLocal, fmCreate);
    Record(stream);
    // With span size 1000, 2500 bytes give 1000 in x.zip, 1000 in x.z01 and 500 in x.z02, leaving
    // 500 bytes of room.
    stream.WriteBuffer(data.data(), 2500);
    EXPECT_EQ(stream.SpanNumber(), 2);
    EXPECT_EQ(stream.RoomLeft(), 500);
  }
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].number, 1);
  EXPECT_EQ(requests_[0].name, folder_ + "x.z01");
  EXPECT_EQ(requests_[1].number, 2);
  EXPECT_EQ(requests_[1].name, folder_ + "x.z02");
  EXPECT_EQ(contents(name), data.substr(0, 1000));
  EXPECT_EQ(contents(folder_ + "x.z01"), data.substr(1000, 1000));
  EXPECT_EQ(contents(folder_ + "x.z02"), data.substr(2000));
}

TEST_F(SpanStreamTest, AFullSpanChangesOnlyAtTheNextWrite) {
  {
    TKfSpanStream stream(folder_ + "x.zip", 1000, mkLocal, fmCreate);
    Record(stream);
    std::string data = bytes(1000);
    // Exactly filling the span asks nothing; the change happens only when the next byte comes.
    stream.WriteBuffer(data.data(), 1000);
    EXPECT_EQ(stream.SpanNumber(), 0);
    EXPECT_EQ(stream.RoomLeft(), 0);
    EXPECT_TRUE(requests_.empty());
    stream.WriteBuffer("!", 1);
    EXPECT_EQ(stream.SpanNumber(), 1);
  }
  EXPECT_EQ(contents(folder_ + "x.z01"), "!");
}

TEST_F(SpanStreamTest, SpanNamesKeepTheFolderAndReplaceOnlyTheExtension) {
  (void)platform::create_directory(folder_ + "my.music");
  // The folder's name holds a dot but the file's name holds none, so .z01 is appended to "album"
  // and the folder is left as it is.
  std::string name = folder_ + "my.music\\album";
  TKfSpanStream stream(name, 1, mkLocal, fmCreate);
  Record(stream);
  std::string data = bytes(99);
  // With span size 1, 99 bytes fill spans 0 to 98 with one byte each.
  stream.WriteBuffer(data.data(), 99);
  EXPECT_EQ(stream.SpanNumber(), 98);
  EXPECT_EQ(requests_.front().name, folder_ + "my.music\\album.z01");
  EXPECT_EQ(stream.ImageName(), folder_ + "my.music\\album.z98");
  EXPECT_EQ(stream.NextSpanFileName(), folder_ + "my.music\\album.z99");
  stream.BeginNextSpan();
  EXPECT_EQ(stream.SpanNumber(), 99);
  // .z99 is the last span name, so past span 99 no next name is given.
  EXPECT_EQ(stream.NextSpanFileName(), "");
}

TEST_F(SpanStreamTest, RefusedMediaAreAskedForAgainUntilAcceptedOrCancelled) {
  // The first disk's free space is unknown and a file of the name is on it: the medium is refused.
  std::string first = test::make_scratch_folder("disk-first");
  std::string second = test::make_scratch_folder("disk-second");
  // Free space of 100000 lets the stream be created on the first disk; the free space is then made
  // unknown (-1).
  platform::set_stand_in_drive({'R', first, platform::DriveType::removable, 100000});
  TKfSpanStream stream("R:\\set.zip", 0, mkRemovable, fmCreate);
  platform::set_stand_in_drive({'R', first, platform::DriveType::removable, -1});
  int asked = 0;
  stream.OnRequestImage = [&](TObject&, std::int32_t number, std::string& name, bool&) {
    ++asked;
    EXPECT_EQ(number, 3);
    EXPECT_EQ(name, "R:\\set.zip");
    // On the second request the drive is remapped to an empty disk with room, which is accepted,
    // so the hook is asked twice for the one span change.
    if (asked == 2) platform::set_stand_in_drive({'R', second, platform::DriveType::removable, 100000});
  };
  stream.BeginNextSpan();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(stream.SpanNumber(), 1);
  EXPECT_TRUE(platform::file_exists(second + "set.zip"));
  stream.OnRequestImage = [](TObject&, std::int32_t, std::string&, bool& abort) { abort = true; };
  // Setting abort in the hook ends the span change with EKfUserAbort.
  EXPECT_THROW(stream.BeginNextSpan(), EKfUserAbort);
  // Once cancelled, every later span change ends at once.
  int later = 0;
  stream.OnRequestImage = [&](TObject&, std::int32_t, std::string&, bool&) { ++later; };
  EXPECT_THROW(stream.BeginNextSpan(), EKfUserAbort);
  // After a cancel, the hook is not asked again.
  EXPECT_EQ(later, 0);
}

TEST_F(SpanStreamTest, RemovableDisksFillToTheirFreeSpace) {
  std::vector<std::string> disks;
  disks.push_back(test::make_scratch_folder("disk"));
  // Each disk has 700 bytes free, so 1800 bytes go 700, 700 and 400 over three disks, leaving 300.
  platform::set_stand_in_drive({'R', disks.back(), platform::DriveType::removable, 700});
  std::vector<std::int32_t> numbers;
  std::string data = bytes(1800);
  {
    TKfSpanStream stream("R:\\set.zip", 0, mkRemovable, fmCreate);
    stream.OnRequestImage = [&](TObject&, std::int32_t number, std::string& name, bool&) {
      numbers.push_back(number);
      EXPECT_EQ(name, "R:\\set.zip");
      disks.push_back(test::make_scratch_folder("disk"));
      platform::set_stand_in_drive({'R', disks.back(), platform::DriveType::removable, 700});
    };
    EXPECT_EQ(stream.RoomLeft(), 700);
    stream.WriteBuffer(data.data(), 1800);
    EXPECT_EQ(stream.SpanNumber(), 2);
    EXPECT_EQ(stream.RoomLeft(), 300);
  }
  // The hook numbers for the two span changes on removable media are 3 and 4, as fixed by the
  // test.
  EXPECT_EQ(numbers, (std::vector<std::int32_t>{3, 4}));
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(contents(disks[0] + "set.zip"), data.substr(0, 700));
  EXPECT_EQ(contents(disks[1] + "set.zip"), data.substr(700, 700));
  EXPECT_EQ(contents(disks[2] + "set.zip"), data.substr(1400));
}

TEST_F(SpanStreamTest, ACancelledSpanChangeEndsTheWrite) {
  std::string data = bytes(25);
  {
    TKfSpanStream stream(folder_ + "x.zip", 10, mkLocal, fmCreate);
    stream.OnRequestImage = [](TObject&, std::int32_t, std::string&, bool& abort) { abort = true; };
    // With span size 10, the first 10 bytes go to x.zip before the cancelled change throws, and
    // nothing more is written.
    EXPECT_THROW(stream.Write(data.data(), 25), EKfUserAbort);
  }
  EXPECT_EQ(contents(folder_ + "x.zip"), data.substr(0, 10));
}

TEST_F(SpanStreamTest, InvalidMediaOnlyWhereSpanningCanHappen) {
  std::string disk = test::make_scratch_folder("ramdisk");
  platform::set_stand_in_drive({'R', disk, platform::DriveType::ramdisk, 5000});
  { TKfSpanStream create("R:\\new.zip", 0, mkLocal, fmCreate); }
  {
    // A fixed disk without a span size never changes span: its free space does not matter.
    TKfSpanStream rewrite("R:\\new.zip", 0, mkLocal, fmOpenWrite | fmShareDenyWrite);
    rewrite.WriteBuffer("abc", 3);
  }
  EXPECT_EQ(contents(disk + "new.zip"), "abc");
  // An existing file opened for writing where spans could change, with a span size or on removable
  // media, is refused as Invalid Media.
  for (auto [threshold, media] : {std::pair<std::int64_t, TKfSpanMedia>{1000, mkLocal}, {0, mkRemovable}}) {
    try {
      TKfSpanStream stream("R:\\new.zip", threshold, media, fmOpenWrite | fmShareDenyWrite);
      ADD_FAILURE() << "the medium was taken";
    } catch (const EKfException& e) {
      EXPECT_EQ(e.Message, "Invalid Media");
    }
  }
  // Reading, or creating a new file, on the same drive is accepted.
  TKfSpanStream reader("R:\\new.zip", 1000, mkRemovable, fmOpenRead);
  EXPECT_FALSE(reader.Writing());
  TKfSpanStream fresh("R:\\fresh.zip", 1000, mkRemovable, fmCreate);
  EXPECT_TRUE(platform::file_exists(disk + "fresh.zip"));
}

TEST_F(SpanStreamTest, ReadingMovesToTheNextSpanThroughTheHook) {
  (void)platform::write_file_replacing(folder_ + "r.zip", "first|");
  (void)platform::write_file_replacing(folder_ + "r.z01", "second");
  TKfSpanStream stream(folder_ + "r.zip", 0, mkLocal, fmOpenRead);
  stream.OnRequestImage = [&](TObject&, std::int32_t number, std::string& name, bool&) {
    EXPECT_EQ(number, 1);
    // The hook supplies the next span's file, so the second read goes on into r.z01.
    name = folder_ + "r.z01";
  };
  std::string all(12, '\0');
  EXPECT_EQ(stream.Read(all.data(), 12), 6);  // never across the end of a span
  EXPECT_EQ(stream.Read(all.data() + 6, 6), 6);
  EXPECT_EQ(all, "first|second");
  EXPECT_EQ(stream.SpanNumber(), 1);
  stream.OnRequestImage = [&](TObject&, std::int32_t, std::string& name, bool&) { name = folder_ + "r.z02"; };
  char more;
  // The file the hook names does not exist, so the read throws EKfFileNotFound.
  EXPECT_THROW(stream.Read(&more, 1), EKfFileNotFound);
}

TEST_F(SpanStreamTest, IgnoringSpanningKeepsReadsAndSeeksInTheSpan) {
  (void)platform::write_file_replacing(folder_ + "i.zip", "0123456789");
  TKfSpanStream stream(folder_ + "i.zip", 0, mkLocal, fmOpenRead);
  int asked = 0;
  stream.OnRequestImage = [&](TObject&, std::int32_t, std::string&, bool&) { ++asked; };
  stream.IgnoreSpanning = true;
  // With IgnoreSpanning, seeks stop at 0 and at the span's length of 10, and a read at the end
  // returns 0 without asking the hook.
  EXPECT_EQ(stream.Seek(-50, soFromEnd), 0);
  EXPECT_EQ(stream.Seek(50, soFromBeginning), 10);
  char byte;
  EXPECT_EQ(stream.Read(&byte, 1), 0);
  EXPECT_EQ(asked, 0);
}

TEST_F(SpanStreamTest, ProgressSeesZeroWithoutAnExpectedTotalAndCanStopAWrite) {
  TKfSpanStream stream(folder_ + "p.zip", 0, mkLocal, fmCreate);
  std::vector<int> seen;
  stream.OnProgress = [&](std::uint8_t progress, bool&) { seen.push_back(progress); };
  stream.WriteBuffer("abcd", 4);
  stream.ExpectedTotal = 8;
  stream.WriteBuffer("efgh", 4);
  // Without ExpectedTotal progress is 0; once ExpectedTotal is 8, the 8 bytes written give 100.
  EXPECT_EQ(seen, (std::vector<int>{0, 100}));
  stream.OnProgress = [](std::uint8_t, bool& abort) { abort = true; };
  EXPECT_EQ(stream.Write("ij", 2), 0);
  // A stopped write returns 0, and WriteBuffer reports it as EWriteError.
  EXPECT_THROW(stream.WriteBuffer("kl", 2), EWriteError);
}

TEST_F(SpanStreamTest, FileErrorsPassThrough) {
  // Open and create errors pass through as EFOpenError and EFCreateError.
  EXPECT_THROW(TKfSpanStream(folder_ + "none.zip", 0, mkLocal, fmOpenRead), EFOpenError);
  EXPECT_THROW(TKfSpanStream(folder_ + "no\\such\\folder.zip", 0, mkLocal, fmCreate), EFCreateError);
  try {
    TKfSpanStream stream(folder_ + "none.zip", 0, mkLocal, fmOpenRead);
  } catch (const EFOpenError& e) {
    // The message names the file and adds the system's text for a missing file; the test expects
    // the same words on every platform it runs on.
    EXPECT_EQ(e.Message, "Cannot open file \"" + folder_ + "none.zip\". The system cannot find the file specified.");
  }
  try {
    TKfSpanStream stream(folder_ + "no\\such\\folder.zip", 0, mkLocal, fmCreate);
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message,
              "Cannot create file \"" + folder_ + "no\\such\\folder.zip\". The system cannot find the path specified.");
  }
}

TEST_F(SpanStreamTest, SetSizeCutsTheSpan) {
  {
    TKfSpanStream stream(folder_ + "s.zip", 0, mkLocal, fmCreate);
    stream.WriteBuffer("abcdef", 6);
    // SetSize cuts the file to 2 bytes while writing; reopened for writing, SetSize(0) empties it.
    stream.SetSize(2);
  }
  EXPECT_EQ(contents(folder_ + "s.zip"), "ab");
  {
    TKfSpanStream stream(folder_ + "s.zip", 0, mkLocal, fmOpenWrite | fmShareDenyWrite);
    stream.SetSize(0);
  }
  EXPECT_EQ(contents(folder_ + "s.zip"), "");
}

#ifdef _WIN32
TEST_F(SpanStreamTest, WritingOutLetsOthersReadButNotWrite) {
  std::string name = folder_ + "shared.zip";
  { TKfSpanStream create(name, 0, mkLocal, fmCreate); }
  TKfSpanStream writer(name, 0, mkLocal, fmOpenWrite | fmShareDenyWrite);
  // Writing out with fmShareDenyWrite lets another stream open the file for reading but not for
  // writing.
  EXPECT_NO_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone));
  EXPECT_THROW(TFileStream(name, fmOpenWrite | fmShareDenyNone), EFOpenError);
}

TEST_F(SpanStreamTest, ACreatedArchiveIsSharedWithNobody) {
  std::string name = folder_ + "own.zip";
  TKfSpanStream create(name, 0, mkLocal, fmCreate);
  // A stream created with fmCreate shares the file with nobody, not even readers.
  EXPECT_THROW(TFileStream(name, fmOpenRead | fmShareDenyNone), EFOpenError);
}
#endif

}  // namespace
}  // namespace tarvel::archiver
