#include "native_errors.h"

#include <cerrno>

#include "tarvel/platform/errors.h"

namespace tarvel::platform::detail {

std::error_code from_native_error(int native) { return system_error_code(windows_error_of_errno(native)); }

std::error_code last_native_error() { return from_native_error(errno); }

std::string unknown_error_text(int windows_number) { return "System error " + std::to_string(windows_number) + "."; }

}  // namespace tarvel::platform::detail
