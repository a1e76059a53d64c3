#pragma once
// The run-time library's root object and exception classes that the archive code raises and tells apart.
// Their relations are the run time's: the file-stream open and create errors are stream errors, not
// filer errors; the read and write errors of a stream are filer errors.
#include <cstdint>
#include <exception>
#include <string>

namespace tarvel::archiver {

// The root of the objects that hooks name as their Sender.
class TObject {
 public:
  virtual ~TObject() = default;
};

// The run time's base exception: a message and a help context (always 0 here).
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
  std::int32_t HelpContext = 0;
};

// An input/output error of the run time, with the operating system's error number.
class EInOutError : public Exception {
 public:
  explicit EInOutError(std::int32_t error_code);
  std::int32_t ErrorCode;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A file stream could not create its file: "Cannot create file "<name>". <reason>".
class EFCreateError : public EStreamError {
 public:
  EFCreateError(const std::string& file_name, const std::string& reason);
};

// A file stream could not open its file: "Cannot open file "<name>". <reason>".
class EFOpenError : public EStreamError {
 public:
  EFOpenError(const std::string& file_name, const std::string& reason);
};

class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A whole buffer could not be read: "Stream read error".
class EReadError : public EFilerError {
 public:
  EReadError();
};

// A whole buffer could not be written: "Stream write error".
class EWriteError : public EFilerError {
 public:
  EWriteError();
};

// A list index outside the list: "List index out of bounds (<index>)".
class EListError : public Exception {
 public:
  explicit EListError(std::int64_t index);
};

// An object is not of the class an operation requires: "Invalid class typecast".
class EInvalidCast : public Exception {
 public:
  EInvalidCast();
};

}  // namespace tarvel::archiver
