#pragma once
// The archive code's failures: the table of error codes and messages, the exception classes that carry
// them, and the classification of any failure for a failure report.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <variant>

#include "archiver/runtime/kf_runtime.h"

namespace tarvel::archiver {

struct KfStrRec {
  std::int32_t code;
  const char* message;
};

constexpr int kKfMessageCount = 146;
extern const KfStrRec KfMessageTable[kKfMessageCount];

// The message of a code; empty when the table has none.
std::string KfLookupMessage(std::int32_t code);

// A message pattern of the table filled with arguments in order: %d, %x, %s, %f with the run time's
// width and precision forms (%3.3d, %.2d, %2.0f) and %% for a percent sign. The arguments are inserted
// as data: nothing in them is read as a pattern.
using KfFormatArg = std::variant<std::int64_t, double, std::string>;
std::string KfFormat(const std::string& pattern, std::initializer_list<KfFormatArg> args);

// The kind of a failure in a failure report.
enum TKfErrorClass : std::uint8_t {
  ecQuandor = 0,
  ecInOutError = 1,
  ecFilerError = 2,
  ecFileCreateError = 3,
  ecFileOpenError = 4,
  ecCabError = 5,
  ecOther = 6,
};

struct KfErrorReport {
  TKfErrorClass ErrorClass = ecOther;
  std::int32_t ErrorCode = 0;
};

// The class and code that a failure report carries for a caught exception of any kind.
KfErrorReport KfClassifyException(std::exception_ptr failure);

// A failure of the archive code: a message and an error code, 0 for a text of its own.
class EKfException : public Exception {
 public:
  explicit EKfException(const std::string& message, std::int32_t error_code = 0)
      : Exception(message), ErrorCode(error_code) {}
  std::int32_t ErrorCode;

 protected:
  struct FromTable {};
  EKfException(FromTable, std::int32_t code) : EKfException(KfLookupMessage(code), code) {}
};

// Groups of the classes below; they add nothing.
class EKfZipException : public EKfException {
 protected:
  using EKfException::EKfException;
};
class EKfCabException : public EKfException {
 protected:
  using EKfException::EKfException;
};
class EKfGzipException : public EKfException {
 protected:
  using EKfException::EKfException;
};

// A class whose message is the table's text of its code.
#define KF_TABLE_EXCEPTION(Name, Base, Code) \
  class Name : public Base {                 \
   public:                                   \
    Name() : Base(FromTable{}, Code) {}      \
  };

KF_TABLE_EXCEPTION(EKfDuplicateName, EKfException, 7)
KF_TABLE_EXCEPTION(EKfNoSuchDirectory, EKfException, 19)
KF_TABLE_EXCEPTION(EKfFileNotFound, EKfException, 25)
KF_TABLE_EXCEPTION(EKfNoArchive, EKfException, 27)
KF_TABLE_EXCEPTION(EKfUserAbort, EKfException, 9)
KF_TABLE_EXCEPTION(EKfUnhandledType, EKfException, 35)
KF_TABLE_EXCEPTION(EKfSpanningNotSupported, EKfException, 36)
KF_TABLE_EXCEPTION(EKfZipInvalid, EKfZipException, 28)
KF_TABLE_EXCEPTION(EKfZipNoExtraction, EKfZipException, 3)
KF_TABLE_EXCEPTION(EKfZipNoInsertion, EKfZipException, 5)
KF_TABLE_EXCEPTION(EKfZipSpanOverwrite, EKfZipException, 15)
KF_TABLE_EXCEPTION(EKfReadError, EKfZipException, 29)
KF_TABLE_EXCEPTION(EKfZipInvalidLocalHeader, EKfZipException, 26)
KF_TABLE_EXCEPTION(EKfBBSSeekOutsideBuffer, EKfZipException, 41)
KF_TABLE_EXCEPTION(EKfBBSInvalidOrigin, EKfZipException, 42)
KF_TABLE_EXCEPTION(EKfNoCabinetDll, EKfCabException, 50)
KF_TABLE_EXCEPTION(EKfFCIFileOpenError, EKfCabException, 51)
KF_TABLE_EXCEPTION(EKfFCIFileReadError, EKfCabException, 52)
KF_TABLE_EXCEPTION(EKfFCIFileWriteError, EKfCabException, 53)
KF_TABLE_EXCEPTION(EKfFCIFileCloseError, EKfCabException, 54)
KF_TABLE_EXCEPTION(EKfFCIFileSeekError, EKfCabException, 55)
KF_TABLE_EXCEPTION(EKfFCIFileDeleteError, EKfCabException, 56)
KF_TABLE_EXCEPTION(EKfFCIAddFileError, EKfCabException, 57)
KF_TABLE_EXCEPTION(EKfFCICreateError, EKfCabException, 58)
KF_TABLE_EXCEPTION(EKfFDICopyError, EKfCabException, 61)
KF_TABLE_EXCEPTION(EKfFDICreateError, EKfCabException, 62)
KF_TABLE_EXCEPTION(EKfInvalidCabFile, EKfCabException, 64)
KF_TABLE_EXCEPTION(EKfGzipInvalid, EKfGzipException, 400)
KF_TABLE_EXCEPTION(EKfGzipBadCRC, EKfGzipException, 401)
KF_TABLE_EXCEPTION(EKfGzipBadFileSize, EKfGzipException, 402)

#undef KF_TABLE_EXCEPTION

// The classes whose message takes arguments.
class EKfVMSInvalidOrigin : public EKfZipException {
 public:
  explicit EKfVMSInvalidOrigin(std::int64_t origin);
};
// The table's text naming the file, then the system's reason: "VMS: Cannot open swap file <file>. <reason>".
class EKfVMSErrorOpenSwap : public EKfZipException {
 public:
  EKfVMSErrorOpenSwap(const std::string& swap_file, const std::string& reason);
};
class EKfVMSSeekFail : public EKfZipException {
 public:
  explicit EKfVMSSeekFail(const std::string& swap_file);
};
class EKfVMSReadFail : public EKfZipException {
 public:
  EKfVMSReadFail(std::int64_t count, const std::string& swap_file);
};
class EKfVMSWriteFail : public EKfZipException {
 public:
  EKfVMSWriteFail(std::int64_t count, const std::string& swap_file);
};
class EKfBBSReadTooManyBytes : public EKfZipException {
 public:
  explicit EKfBBSReadTooManyBytes(std::int64_t count);
};
class EKfBBSWriteTooManyBytes : public EKfZipException {
 public:
  explicit EKfBBSWriteTooManyBytes(std::int64_t count);
};

// What the ZIP format cannot hold: an entry or an archive of 4 GiB, more than 65,535 entries, a name,
// extra field or comment over 65,535 bytes. Raised before anything of the archive is written.
class EKfZipLimit : public EKfZipException {
 public:
  explicit EKfZipLimit(const std::string& message) : EKfZipException(message) {}
};

// A progress handler asked to stop; no archive code, so not an EKfException.
class EKfAbortProgress : public Exception {
 public:
  EKfAbortProgress();
};

}  // namespace tarvel::archiver
