/*
 * Checks the message table, the message formatting, and the exception classes built on both. For
 * the table, it tests the set of codes held and the exact text of chosen entries. For KfFormat, it
 * tests how patterns take their arguments. For each exception class, it tests the code and message
 * built and the group base it derives from. For KfClassifyException, it tests the class and code
 * reported for each kind of thrown value.
 */
#include "archiver/runtime/kf_errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>

namespace tarvel::archiver {
namespace {

TEST(KfMessageTableTest, HoldsEveryCodeOnceInItsRanges) {
  // A set counts distinct codes, so 146 is the number of different codes in the table.
  std::set<std::int32_t> codes;
  for (const KfStrRec& entry : KfMessageTable) codes.insert(entry.code);
  EXPECT_EQ(codes.size(), 146u);
  // Each listed code falls in a gap between the table's ranges and must be absent.
  for (std::int32_t absent : {0, 39, 44, 49, 65, 79, 85, 99, 143, 149, 156, 199, 207, 249, 265, 289, 292, 309, 317,
                              399, 403, 512, 514})
    EXPECT_EQ(codes.count(absent), 0u) << absent;
}

TEST(KfMessageTableTest, LookupGivesTheTextByteForByte) {
  struct Case {
    std::int32_t code;
    const char* message;
  };
  // Absent codes, and 1000 beyond the table, give empty text. Codes 103 and 106 show that two
  // codes can share one text.
  const Case cases[] = {
      {0, ""},
      {39, ""},
      {1000, ""},
      {1, "Cannot extract file - newer version required"},
      {9, "Process aborted by user"},
      {14, "Insert disk number %d of the spanned disk set"},
      {32, "Specify spanned image file # "},
      {36, "Spanning not supported by this Archive type"},
      {38, "Error creating Log File"},
      {80, "TabSlidingWindowStream.Write: Not at end of stream"},
      {103, "Reduced"},
      {106, "Reduced"},
      {116, "Compression Ratio: %2.0f%%"},
      {135, "PKZip Archives (*.zip)|*.zip|Self Extracting Archives (*.exe)|*.exe|All Files (*.*)|*.*"},
      {142, "&Verify"},
      {155, "Self-Extracting Zip Files (*.exe)|*.EXE|All Files (*.*)|*.*"},
      {206, "VMS: request to write too many bytes [%d]"},
      {264, "Executable"},
      {291, "MSZip"},
      {310, " added "},
      {316, " logging "},
      {402, "Bad File Size"},
      {513, "Unhandled Entity"},
  };
  for (const Case& c : cases) EXPECT_EQ(KfLookupMessage(c.code), c.message) << c.code;
}

TEST(KfFormatTest, FillsTheTablesPatternsAndTakesArgumentsAsData) {
  // Patterns follow printf widths: "%3.3d" pads 1 to "001", and "%.2d" pads 7 to "07".
  EXPECT_EQ(KfFormat("PKBACK# %3.3d", {std::int64_t{1}}), "PKBACK# 001");
  EXPECT_EQ(KfFormat(".z%.2d", {std::int64_t{7}}), ".z07");
  // The pattern under code 117 prints its number in lowercase hex, as the expected "cbf43926"
  // shows.
  EXPECT_EQ(KfFormat(KfLookupMessage(117), {std::int64_t{0xCBF43926}}), "CRC: cbf43926");
  // The "%2.0f%%" pattern rounds 47.6 to 48 and prints the doubled percent sign as one.
  EXPECT_EQ(KfFormat(KfLookupMessage(116), {47.6}), "Compression Ratio: 48%");
  // A name full of pattern characters is inserted as it is.
  EXPECT_EQ(KfFormat(KfLookupMessage(202), {std::string("C:\\%s%d%n.tmp")}), "VMS: Cannot open swap file C:\\%s%d%n.tmp");
}

// Each row names an exception class, gives a function that throws it, and states the code and
// message it must carry. It also says which of the three archive-type bases the class derives
// from, where kBase means none of them.
struct ClassCase {
  const char* name;
  std::function<void()> raise;
  std::int32_t code;
  std::string message;
  enum Group { kBase, kZip, kCab, kGzip } group;
};

TEST(KfExceptionClassesTest, CarryTheirCodeAndMessageAndBelongToTheirGroup) {
  // Messages with arguments fill them into the table's pattern, so EKfVMSInvalidOrigin(3) puts 3
  // after "invalid origin". EKfVMSErrorOpenSwap also adds the system text after a period.
  const ClassCase cases[] = {
      {"EKfDuplicateName", [] { throw EKfDuplicateName(); }, 7, "Cannot insert file - duplicates stored name", ClassCase::kBase},
      {"EKfNoSuchDirectory", [] { throw EKfNoSuchDirectory(); }, 19, "Directory does not exist", ClassCase::kBase},
      {"EKfFileNotFound", [] { throw EKfFileNotFound(); }, 25, "File not found", ClassCase::kBase},
      {"EKfNoArchive", [] { throw EKfNoArchive(); }, 27, "Archive does not exist - FileName is blank", ClassCase::kBase},
      {"EKfUserAbort", [] { throw EKfUserAbort(); }, 9, "Process aborted by user", ClassCase::kBase},
      {"EKfUnhandledType", [] { throw EKfUnhandledType(); }, 35, "Unhandled Archive Type", ClassCase::kBase},
      {"EKfSpanningNotSupported", [] { throw EKfSpanningNotSupported(); }, 36,
       "Spanning not supported by this Archive type", ClassCase::kBase},
      {"EKfZipInvalid", [] { throw EKfZipInvalid(); }, 28, "Invalid file - not a PKZip file", ClassCase::kZip},
      {"EKfZipNoExtraction", [] { throw EKfZipNoExtraction(); }, 3, "Cannot extract file - no extraction support provided",
       ClassCase::kZip},
      {"EKfZipNoInsertion", [] { throw EKfZipNoInsertion(); }, 5, "Cannot insert file - no insertion support provided",
       ClassCase::kZip},
      {"EKfZipSpanOverwrite", [] { throw EKfZipSpanOverwrite(); }, 15, "Cannot update an existing spanned disk set",
       ClassCase::kZip},
      {"EKfReadError", [] { throw EKfReadError(); }, 29, "Error reading archive", ClassCase::kZip},
      {"EKfVMSInvalidOrigin", [] { throw EKfVMSInvalidOrigin(3); }, 201, "VMS: invalid origin 3, should be 0, 1, 2",
       ClassCase::kZip},
      {"EKfVMSErrorOpenSwap", [] { throw EKfVMSErrorOpenSwap("C:\\T\\VMS1.TMP", "Access is denied."); }, 202,
       "VMS: Cannot open swap file C:\\T\\VMS1.TMP. Access is denied.", ClassCase::kZip},
      {"EKfVMSSeekFail", [] { throw EKfVMSSeekFail("s"); }, 203, "VMS: Failed to seek in swap file s", ClassCase::kZip},
      {"EKfVMSReadFail", [] { throw EKfVMSReadFail(4096, "C:\\T\\VMS2.TMP"); }, 204,
       "VMS: Failed to read 4096 bytes from swap file C:\\T\\VMS2.TMP", ClassCase::kZip},
      {"EKfVMSWriteFail", [] { throw EKfVMSWriteFail(4096, "w"); }, 205, "VMS: Failed to write 4096 bytes to swap file w",
       ClassCase::kZip},
      {"EKfBBSReadTooManyBytes", [] { throw EKfBBSReadTooManyBytes(12); }, 40, "BBS: request to read too many bytes [12]",
       ClassCase::kZip},
      {"EKfBBSSeekOutsideBuffer", [] { throw EKfBBSSeekOutsideBuffer(); }, 41, "BBS: New position is outside the buffer",
       ClassCase::kZip},
      {"EKfBBSInvalidOrigin", [] { throw EKfBBSInvalidOrigin(); }, 42, "BBS: Invalid Origin value", ClassCase::kZip},
      {"EKfBBSWriteTooManyBytes", [] { throw EKfBBSWriteTooManyBytes(7); }, 43, "BBS: request to write too many bytes [7]",
       ClassCase::kZip},
      {"EKfNoCabinetDll", [] { throw EKfNoCabinetDll(); }, 50, "Cannot load cabinet.dll", ClassCase::kCab},
      {"EKfFCIFileOpenError", [] { throw EKfFCIFileOpenError(); }, 51, "FCI cannot open file", ClassCase::kCab},
      {"EKfFCIFileReadError", [] { throw EKfFCIFileReadError(); }, 52, "FCI cannot read file", ClassCase::kCab},
      {"EKfFCIFileWriteError", [] { throw EKfFCIFileWriteError(); }, 53, "FCI cannot write file", ClassCase::kCab},
      {"EKfFCIFileCloseError", [] { throw EKfFCIFileCloseError(); }, 54, "FCI close file error", ClassCase::kCab},
      {"EKfFCIFileSeekError", [] { throw EKfFCIFileSeekError(); }, 55, "FCI file seek error", ClassCase::kCab},
      {"EKfFCIFileDeleteError", [] { throw EKfFCIFileDeleteError(); }, 56, "FCI file delete error", ClassCase::kCab},
      {"EKfFCIAddFileError", [] { throw EKfFCIAddFileError(); }, 57, "FCI cannot add file", ClassCase::kCab},
      {"EKfFCICreateError", [] { throw EKfFCICreateError(); }, 58, "FCI cannot create context", ClassCase::kCab},
      {"EKfFDICopyError", [] { throw EKfFDICopyError(); }, 61, "FDI cannot enumerate files", ClassCase::kCab},
      {"EKfFDICreateError", [] { throw EKfFDICreateError(); }, 62, "FDI cannot create context", ClassCase::kCab},
      {"EKfInvalidCabFile", [] { throw EKfInvalidCabFile(); }, 64, "Invalid file - not a cabinet file", ClassCase::kCab},
      {"EKfGzipBadCRC", [] { throw EKfGzipBadCRC(); }, 401, "Bad CRC", ClassCase::kGzip},
      {"EKfGzipBadFileSize", [] { throw EKfGzipBadFileSize(); }, 402, "Bad File Size", ClassCase::kGzip},
      {"EKfGzipInvalid", [] { throw EKfGzipInvalid(); }, 400, "Invalid Gzip", ClassCase::kGzip},
  };
  for (const ClassCase& c : cases) {
    try {
      c.raise();
      // Every row must throw, so a row that returns counts as a failure.
      ADD_FAILURE() << c.name << " raised nothing";
    } catch (const EKfException& e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.name;
      EXPECT_EQ(e.Message, c.message) << c.name;
      // what() gives the same text as Message.
      EXPECT_STREQ(e.what(), c.message.c_str()) << c.name;
      EXPECT_EQ(e.HelpContext, 0) << c.name;
      // A zip, cab or gzip row must derive from its own base and from neither of the other two,
      // and a kBase row from none of the three.
      EXPECT_EQ(dynamic_cast<const EKfZipException*>(&e) != nullptr, c.group == ClassCase::kZip) << c.name;
      EXPECT_EQ(dynamic_cast<const EKfCabException*>(&e) != nullptr, c.group == ClassCase::kCab) << c.name;
      EXPECT_EQ(dynamic_cast<const EKfGzipException*>(&e) != nullptr, c.group == ClassCase::kGzip) << c.name;
    }
  }
}

// EKfAbortProgress carries the user-abort text but is an Exception outside EKfException, which is
// why it is classed as ecOther below.
TEST(KfExceptionClassesTest, AbortProgressIsNoArchiveException) {
  EKfAbortProgress abort;
  EXPECT_EQ(abort.Message, "Process aborted by user");
  EXPECT_EQ(dynamic_cast<const EKfException*>(static_cast<const Exception*>(&abort)), nullptr);
}

// EFOpenError and EFCreateError are stream errors outside EFilerError, and they quote the file
// name before the system text. EReadError, by contrast, is an EFilerError.
TEST(KfExceptionClassesTest, RunTimeOpenAndCreateErrorsAreNoFilerErrors) {
  EFOpenError open("a.txt", "gone");
  EFCreateError create("b.txt", "denied");
  EXPECT_EQ(open.Message, "Cannot open file \"a.txt\". gone");
  EXPECT_EQ(create.Message, "Cannot create file \"b.txt\". denied");
  EXPECT_EQ(dynamic_cast<const EFilerError*>(static_cast<const EStreamError*>(&open)), nullptr);
  EXPECT_EQ(dynamic_cast<const EFilerError*>(static_cast<const EStreamError*>(&create)), nullptr);
  EReadError read;
  EXPECT_NE(dynamic_cast<const EFilerError*>(static_cast<const EStreamError*>(&read)), nullptr);
  EXPECT_EQ(EWriteError().Message, "Stream write error");
}

// Archive exceptions give ecQuandor with their own code, which is 0 for one built from free text,
// and EInOutError keeps its code. Read and write errors give ecFilerError, while open and create
// errors get their own classes. Anything else, a standard exception or a thrown int included,
// gives ecOther with code 0.
TEST(KfClassifyExceptionTest, GivesClassAndCodeInTheTestedOrder) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    TKfErrorClass error_class;
    std::int32_t code;
  };
  const Case cases[] = {
      {"own text", [] { throw EKfException("Full Path Required"); }, ecQuandor, 0},
      {"user abort", [] { throw EKfUserAbort(); }, ecQuandor, 9},
      {"zip invalid", [] { throw EKfZipInvalid(); }, ecQuandor, 28},
      {"in/out", [] { throw EInOutError(5); }, ecInOutError, 5},
      {"read error", [] { throw EReadError(); }, ecFilerError, 0},
      {"write error", [] { throw EWriteError(); }, ecFilerError, 0},
      {"open error", [] { throw EFOpenError("x", "y"); }, ecFileOpenError, 0},
      {"create error", [] { throw EFCreateError("x", "y"); }, ecFileCreateError, 0},
      {"abort progress", [] { throw EKfAbortProgress(); }, ecOther, 0},
      {"out of memory", [] { throw std::bad_alloc(); }, ecOther, 0},
      {"not an exception", [] { throw 42; }, ecOther, 0},
  };
  for (const Case& c : cases) {
    std::exception_ptr failure;
    try {
      c.raise();
    } catch (...) {
      // Capturing the failure as an exception_ptr lets the classifier receive any thrown type, a
      // thrown int included.
      failure = std::current_exception();
    }
    KfErrorReport report = KfClassifyException(failure);
    EXPECT_EQ(report.ErrorClass, c.error_class) << c.name;
    EXPECT_EQ(report.ErrorCode, c.code) << c.name;
  }
}

}  // namespace
}  // namespace tarvel::archiver
