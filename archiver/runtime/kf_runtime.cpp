/*
 * Builds the fixed message texts of the run time's exception classes, appending the error number,
 * the file name and reason, or the list index.
 */
#include "archiver/runtime/kf_runtime.h"

namespace tarvel::archiver {

EInOutError::EInOutError(std::int32_t error_code)
    : Exception("I/O error " + std::to_string(error_code)), ErrorCode(error_code) {}

EFCreateError::EFCreateError(const std::string& file_name, const std::string& reason)
    : EStreamError("Cannot create file \"" + file_name + "\". " + reason) {}

EFOpenError::EFOpenError(const std::string& file_name, const std::string& reason)
    : EStreamError("Cannot open file \"" + file_name + "\". " + reason) {}

EReadError::EReadError() : EFilerError("Stream read error") {}

EWriteError::EWriteError() : EFilerError("Stream write error") {}

EListError::EListError(std::int64_t index) : Exception("List index out of bounds (" + std::to_string(index) + ")") {}

EInvalidCast::EInvalidCast() : Exception("Invalid class typecast") {}

}  // namespace tarvel::archiver
