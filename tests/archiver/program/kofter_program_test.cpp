/*
 * Drives the Kofter program object through four areas: how it reads its settings from a command
 * line, which base names it accepts, how it detects subfolders, and what a full run leaves in the
 * output folder. The run fixture points the program at a src folder and an out folder inside a
 * fresh scratch folder, and names the archive Best Of. Only src is made up front, so tests that
 * need out beforehand create it themselves. Lock-file tests pair SetLockFile(true) with
 * SetLockFile(false).
 */
#include "archiver/program/kofter_program.h"

#include <gtest/gtest.h>

#include "archiver/runtime/kf_errors.h"
#include "archiver/runtime/kf_file_attributes.h"
#include "tarvel/platform/file_details.h"
#include "tarvel/platform/file_streams.h"
#include "tarvel/platform/files.h"
#include "test_files.h"

namespace tarvel::archiver::kofter {
namespace {

using test_files::file_bytes;
using test_files::make_file;

// Rows pin the parsing rules. The first word and words without a known key are ignored, and keys
// match in any case. A word holding a key sets it to the text after its first equals sign, so
// "a=b-zipname=c" gives "b-zipname=c". A word holding two keys sets only the folder. A later
// setting wins. Quotes vanish wherever they stand. Control characters do not reach the value,
// while bytes above 127 do. Folders and the output gain a trailing backslash. Recursive defaults
// to true but is true when set only for exactly "1", so "1 " is false. An empty filemask stays
// empty.
TEST(KofterCommandLineTest, ReadsTheSettingsAsTheProgramDoes) {
  struct Case {
    const char* line;
    const char* folder;
    const char* name;
    const char* mask;
    bool recursive;
    const char* output;
  } cases[] = {
      {"Kofter.exe", "", "", "*.*", true, ""},
      {"Kofter.exe just words here", "", "", "*.*", true, ""},
      {"\"C:\\Program Files\\Kofter.exe\" zipname=\"Best Of\" output=\"C:\\Tmp\\\" zipfolder=\"D:\\Music\\Best Of\\\" recursive=1",
       "D:\\Music\\Best Of\\", "Best Of", "*.*", true, "C:\\Tmp\\"},
      {"k ZipName=a ZIPFOLDER=b oUtPuT=c", "b\\", "a", "*.*", true, "c\\"},
      {"k my-zipname=x", "", "x", "*.*", true, ""},
      {"k a=b-zipname=c", "", "b-zipname=c", "*.*", true, ""},
      {"k \"zipname=Best ZIPFOLDER=Hits\"", "Best ZIPFOLDER=Hits\\", "", "*.*", true, ""},
      {"k zipname=first zipname=second", "", "second", "*.*", true, ""},
      {"k zipname=", "", "", "*.*", true, ""},
      {"k zipname=\"\"", "", "", "*.*", true, ""},
      {"k recursive=0", "", "", "*.*", false, ""},
      {"k recursive=yes", "", "", "*.*", false, ""},
      {"k recursive=", "", "", "*.*", false, ""},
      {"k \"recursive=1 \"", "", "", "*.*", false, ""},
      {"k recursive=1", "", "", "*.*", true, ""},
      {"k output=C:\\Out", "", "", "*.*", true, "C:\\Out\\"},
      {"k output=C:\\Out\\", "", "", "*.*", true, "C:\\Out\\"},
      {"k \"output=C:\\My Out\\\"", "", "", "*.*", true, "C:\\My Out\\"},
      {"k output=\"C:\\Tmp\\\"", "", "", "*.*", true, "C:\\Tmp\\"},
      {"k filemask=*.mp3;*.jpg", "", "", "*.mp3;*.jpg", true, ""},
      {"k filemask=", "", "", "", true, ""},
      {"k\t\x01zipname=tab\x02", "", "tab", "*.*", true, ""},
      {"k \"\"zipname=pair", "", "pair", "*.*", true, ""},
      {"k zip\"name=quo\"ted", "", "quoted", "*.*", true, ""},
      {"k zipname=\xE9t\xE9", "", "\xE9t\xE9", "*.*", true, ""},
  };
  for (const Case& c : cases) {
    TKofterProgram program;
    // The stale name shows that parsing clears the base name: a line with no zipname setting
    // expects it empty.
    program.ZipBaseName = "left over";
    program.ParseCommandLine(c.line);
    EXPECT_EQ(program.ZipSourceFolder, c.folder) << c.line;
    EXPECT_EQ(program.ZipBaseName, c.name) << c.line;
    EXPECT_EQ(program.ZipFileMask, c.mask) << c.line;
    EXPECT_EQ(program.ZipRecursive, c.recursive) << c.line;
    EXPECT_EQ(program.ZipOutputFolder, c.output) << c.line;
  }
}

TEST(KofterCommandLineTest, SplitsWordsAtBlanksOutsideQuotes) {
  // Blanks and tabs split words only outside quotes. Quotes join their text to its neighbours, so
  // "b c"d is one word. An empty pair standing alone gives no word.
  EXPECT_EQ(SplitCommandLine("  a  \"b c\"d\t e\"\"f \"\" "), (std::vector<std::string>{"a", "b cd", "ef"}));
  // An unclosed quote runs to the end of the line.
  EXPECT_EQ(SplitCommandLine("\"unterminated quote"), (std::vector<std::string>{"unterminated quote"}));
  EXPECT_EQ(SplitCommandLine(""), (std::vector<std::string>{}));
}

// Empty, "." and ".." are refused. So is any name with a separator of either kind, a drive colon,
// a quote or a control character. "..." passes.
TEST(KofterCommandLineTest, UnusableArchiveNamesCountAsMissing) {
  struct Case {
    const char* name;
    bool usable;
  } cases[] = {{"Best Of", true}, {"", false},      {".", false},   {"..", false},   {"a\\b", false},
               {"a/b", false},    {"c:x", false},   {"a\"b", false}, {"a\x01", false}, {"...", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(IsUsableBaseName(c.name), c.usable) << c.name;
    TKofterProgram program;
    program.ZipSourceFolder = "C:\\in\\";
    program.ZipOutputFolder = "C:\\out\\";
    program.ZipBaseName = c.name;
    // With both folders set, an unusable base name alone makes the required settings count as
    // missing.
    EXPECT_EQ(program.RequiredParamsMissing(), !c.usable) << c.name;
  }
}

class KofterRunTest : public testing::Test {
 protected:
  KofterRunTest() {
    (void)platform::create_directory(source_);
    program_.ZipSourceFolder = source_;
    program_.ZipBaseName = "Best Of";
    program_.ZipOutputFolder = output_;
  }

  std::string folder_ = test::make_scratch_folder("kofter-run");
  std::string source_ = folder_ + "src\\";
  std::string output_ = folder_ + "out\\";
  TKofterProgram program_;
};

// Files and hidden folders do not count. A hidden folder is one with the hidden attribute on
// Windows, or a leading dot elsewhere. A read-only folder does count. The folder may be named with
// or without its trailing backslash, and a missing one simply has no subfolders.
TEST_F(KofterRunTest, OnlyFoldersThatAreNeitherHiddenNorSystemCount) {
  EXPECT_FALSE(HasSubfolders(source_));
  EXPECT_FALSE(HasSubfolders(folder_ + "missing"));
  make_file(source_ + "file.txt");
#ifdef _WIN32
  (void)platform::create_directory(source_ + "hidden");
  (void)platform::set_file_attributes(source_ + "hidden", faHidden | faDirectory);
#else
  (void)platform::create_directory(source_ + ".hidden");
#endif
  EXPECT_FALSE(HasSubfolders(source_));
  (void)platform::create_directory(source_ + "plain");
  (void)platform::set_file_attributes(source_ + "plain", faReadOnly | faDirectory);
  EXPECT_TRUE(HasSubfolders(source_.substr(0, source_.size() - 1)));
  (void)platform::set_file_attributes(source_ + "plain", faDirectory);
}

// The lock file "Best Of.lck" is made empty in the output folder, and that folder is created first
// since the fixture has not made it. The file is held so others can still open it for reading, but
// a writer gets a sharing violation. Releasing the lock deletes it.
TEST_F(KofterRunTest, TheLockFileIsHeldForReadingOnlyAndGoesAfterwards) {
  program_.SetLockFile(true);
  std::string lock = output_ + "Best Of.lck";
  ASSERT_TRUE(platform::file_exists(lock));
  EXPECT_EQ(file_bytes(lock), "");
  platform::OpenFile reader, writer;
  EXPECT_FALSE(reader.open(lock, platform::FileAccess::read, platform::FileShare::read_write));
  EXPECT_EQ(writer.open(lock, platform::FileAccess::write, platform::FileShare::read_write),
            platform::make_error_code(platform::SystemError::sharing_violation));
  reader.close();
  program_.SetLockFile(false);
  EXPECT_FALSE(platform::file_exists(lock));
}

// While another handle holds the file with no sharing, SetLockFile(true) neither throws nor takes
// the file over, and SetLockFile(false) then leaves it in place.
TEST_F(KofterRunTest, ALockFileThatThisRunDidNotMakeStays) {
  (void)platform::create_directory(output_);
  make_file(output_ + "Best Of.lck", "");
  platform::OpenFile other;
  ASSERT_FALSE(other.open(output_ + "Best Of.lck", platform::FileAccess::write, platform::FileShare::none));
  program_.SetLockFile(true);
  other.close();
  program_.SetLockFile(false);
  EXPECT_TRUE(platform::file_exists(output_ + "Best Of.lck"));
}

TEST_F(KofterRunTest, AnEmptyOrMissingFolderGivesTheEmptyArchive) {
  program_.ZipFolderToArchive();
  // An empty ZIP is only its 22-byte end record: the signature PK\5\6 followed by 18 zero bytes. A
  // missing source folder gives the same archive rather than an error.
  EXPECT_EQ(file_bytes(output_ + "Best Of.zip"), std::string("PK\5\6") + std::string(18, '\0'));
  program_.ZipSourceFolder = folder_ + "missing\\";
  program_.ZipFolderToArchive();
  EXPECT_EQ(file_bytes(output_ + "Best Of.zip").size(), 22u);
}

// With the output folder as source, the lock file is among the files to archive and opening it
// fails. The EFOpenError names the lock file, and neither the archive nor the lock is left
// afterwards.
TEST_F(KofterRunTest, TheOutputFolderAsSourceFailsOnTheLockFileAndLeavesNoArchive) {
  make_file(source_ + "song.mp3", "tune");
  program_.ZipOutputFolder = source_;
  program_.SetLockFile(true);
  try {
    program_.ZipFolderToArchive();
    FAIL() << "no failure";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message.find("Best Of.lck"), std::string::npos) << e.Message;
  }
  program_.SetLockFile(false);
  EXPECT_FALSE(platform::file_exists(source_ + "Best Of.zip"));
  EXPECT_FALSE(platform::file_exists(source_ + "Best Of.lck"));
}

// A file held open for writing makes the run throw EFOpenError before anything is left in the
// output folder. Once the file is free, the rerun leaves the archive and nothing else.
TEST_F(KofterRunTest, AFailedRunLeavesNothingInTheOutputFolder) {
  make_file(source_ + "a.txt", "a");
  make_file(source_ + "busy.txt", "being written");
  platform::OpenFile writer;
  ASSERT_FALSE(writer.open(source_ + "busy.txt", platform::FileAccess::write, platform::FileShare::read_write));
  EXPECT_THROW(program_.ZipFolderToArchive(), EFOpenError);
  std::error_code error;
  EXPECT_TRUE(platform::list_folder(output_, error).empty());
  writer.close();
  program_.ZipFolderToArchive();
  std::vector<platform::FileEntry> made = platform::list_folder(output_, error);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].name, "Best Of.zip");
}

TEST_F(KofterRunTest, AnOldArchiveIsReplaced) {
  (void)platform::create_directory(output_);
  make_file(output_ + "Best Of.zip", "old bytes that are no archive");
  make_file(source_ + "new.txt", "new");
  program_.ZipFolderToArchive();
  std::string bytes = file_bytes(output_ + "Best Of.zip");
  // The first entry's name starts at byte 30, right after the fixed part of its local header.
  EXPECT_EQ(bytes.substr(30, 7), "new.txt");
  // In an archive without a comment, the end record's total entry count sits 12 bytes before the
  // end. A count of 1 shows the old file was replaced, not added to.
  EXPECT_EQ(test_files::u16_at(bytes, bytes.size() - 12), 1u);
}

// The plug-in may still be sending the old archive to a slow client, sharing reading and deletion.
TEST_F(KofterRunTest, AnOldArchiveThatIsBeingReadIsReplacedAndTheReaderGetsItWhole) {
  (void)platform::create_directory(output_);
  // 256 << 10 is 262144 bytes, large enough that the old file cannot be read in a single small
  // piece.
  const std::string old_bytes(256 << 10, 'o');
  make_file(output_ + "Best Of.zip", old_bytes);
  make_file(source_ + "new.txt", "new");
  platform::OpenFile reader;
  ASSERT_FALSE(reader.open(output_ + "Best Of.zip", platform::FileAccess::read, platform::FileShare::read_delete));
  program_.ZipFolderToArchive();
  const std::string bytes = file_bytes(output_ + "Best Of.zip");
  EXPECT_EQ(bytes.substr(30, 7), "new.txt");
  // A buffer one byte longer than the old file checks that the read stops at the old end.
  std::string read(old_bytes.size() + 1, '\0');
  std::error_code error;
  EXPECT_EQ(reader.read(read.data(), static_cast<std::int64_t>(read.size()), error),
            static_cast<std::int64_t>(old_bytes.size()));
  EXPECT_TRUE(read.compare(0, old_bytes.size(), old_bytes) == 0) << "the old bytes, as they were";
  reader.close();
  // Once the reader has let go, nothing but the new archive is left.
  std::vector<platform::FileEntry> left = platform::list_folder(output_, error);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name, "Best Of.zip");
}

TEST(KofterReportTest, TellsTheClassTheModuleAndTheMessage) {
  // The report names the class and module, then text not pinned here, and ends with the message
  // between periods and CRLFs. The last 24 characters are ".\r\n" (3), "Full Path Required" (18)
  // and ".\r\n" (3).
  std::string text = ExceptionReportText(std::make_exception_ptr(EKfException("Full Path Required")), "Kofter.exe");
  EXPECT_EQ(text.rfind("Exception EKfException in module Kofter.exe at ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 24), ".\r\nFull Path Required.\r\n");
  text = ExceptionReportText(std::make_exception_ptr(EKfZipInvalid()), "Kofter.exe");
  EXPECT_NE(text.find("Exception EKfZipInvalid in"), std::string::npos);
  EXPECT_NE(text.find("\r\nInvalid file - not a PKZip file.\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tarvel::archiver::kofter
