#pragma once
// How the layer reports a failure: a std::error_code of the layer's one category, whose value is the
// Windows system error number of the failure on both backends (the POSIX backend maps errno to the
// number Windows gives the same failure), so a code means the same thing everywhere and message()
// gives the same text on both backends for every code named below. A call that returns nothing else
// returns the code; one that returns a value takes it as an out-parameter. Predicates (exists, is
// open) answer bool, and a misuse of a call may throw std::logic_error.
#include <cstdint>
#include <string>
#include <system_error>

namespace tarvel::platform {

// The Windows system error numbers that the layer reports, with the values Windows gives them.
enum class SystemError : int {
  success = 0,
  invalid_function = 1,
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  not_enough_memory = 8,
  invalid_drive = 15,
  not_same_device = 17,
  write_protect = 19,
  not_ready = 21,
  general_failure = 31,  // what the POSIX backend reports for an errno value it does not know
  sharing_violation = 32,
  lock_violation = 33,
  handle_eof = 38,
  not_supported = 50,
  file_exists = 80,
  invalid_parameter = 87,
  broken_pipe = 109,
  disk_full = 112,
  invalid_name = 123,
  module_not_found = 126,
  procedure_not_found = 127,
  negative_seek = 131,
  directory_not_empty = 145,
  busy = 170,
  already_exists = 183,
  bad_executable_format = 193,
  filename_too_long = 206,
  file_too_large = 223,
  directory_name_invalid = 267,
  io_device = 1117,
  invalid_window_handle = 1400,
  timeout = 1460,
  cannot_resolve_filename = 1921,
  socket_access_denied = 10013,
  address_in_use = 10048,
  address_not_available = 10049,
  network_down = 10050,
  network_unreachable = 10051,
  connection_aborted = 10053,
  connection_reset = 10054,
  connection_timed_out = 10060,
  connection_refused = 10061,
  host_unreachable = 10065,
};

// The layer's category, named "tarvel.system". Its conditions compare with std::errc where there is a
// match (2 and 3 are std::errc::no_such_file_or_directory, 5 permission_denied, ...).
const std::error_category& system_error_category();

[[nodiscard]] std::error_code make_error_code(SystemError error);
// The code of a Windows system error number.
[[nodiscard]] std::error_code system_error_code(std::uint32_t windows_number);

// The Windows number of the failure that a POSIX errno value stands for (ENOENT 2, EACCES and EPERM 5,
// EEXIST 183, ENOSPC 112, EBUSY 32, ENOTEMPTY 145, ...); 31 for a value without one.
std::uint32_t windows_error_of_errno(int errno_value);

// For callers that end an operation when a file call fails: the exception to throw, std::system_error
// with the code, whose what() names the operation and the path, as in
// cannot write "C:\Tarvel\Tarvel.log": Access is denied.
[[nodiscard]] std::system_error file_failure(const std::error_code& error, const std::string& operation,
                                           const std::string& path);

}  // namespace tarvel::platform

template <>
struct std::is_error_code_enum<tarvel::platform::SystemError> : std::true_type {};
