/*
 * Defines the layer's error category, whose numbers are Windows system error numbers on every
 * platform. message() takes its text from a fixed table of Windows texts, or from the backend for
 * numbers outside it. default_error_condition folds the common numbers into std::errc conditions,
 * so portable comparisons hold on both backends. windows_error_of_errno turns POSIX errno values
 * into these numbers, so a POSIX failure reads and compares like its Windows counterpart, and
 * file_failure wraps a code with the operation and quoted path into an exception to throw.
 */
#include "tarvel/platform/errors.h"

#include <cerrno>

#include "backend/native_errors.h"

namespace tarvel::platform {
namespace {

// The texts Windows gives these numbers, so both backends say the same.
const char* known_text(int code) {
  // Any int may be cast here; a number the enum does not name matches no case and falls through to
  // nullptr.
  switch (static_cast<SystemError>(code)) {
    case SystemError::success: return "The operation completed successfully.";
    case SystemError::invalid_function: return "Incorrect function.";
    case SystemError::file_not_found: return "The system cannot find the file specified.";
    case SystemError::path_not_found: return "The system cannot find the path specified.";
    case SystemError::too_many_open_files: return "The system cannot open the file.";
    case SystemError::access_denied: return "Access is denied.";
    case SystemError::invalid_handle: return "The handle is invalid.";
    case SystemError::not_enough_memory: return "Not enough memory resources are available to process this command.";
    case SystemError::invalid_drive: return "The system cannot find the drive specified.";
    case SystemError::not_same_device: return "The system cannot move the file to a different disk drive.";
    case SystemError::write_protect: return "The media is write protected.";
    case SystemError::not_ready: return "The device is not ready.";
    case SystemError::general_failure: return "A device attached to the system is not functioning.";
    case SystemError::sharing_violation:
      return "The process cannot access the file because it is being used by another process.";
    case SystemError::lock_violation:
      return "The process cannot access the file because another process has locked a portion of the file.";
    case SystemError::handle_eof: return "Reached the end of the file.";
    case SystemError::not_supported: return "The request is not supported.";
    case SystemError::file_exists: return "The file exists.";
    case SystemError::invalid_parameter: return "The parameter is incorrect.";
    case SystemError::broken_pipe: return "The pipe has been ended.";
    case SystemError::disk_full: return "There is not enough space on the disk.";
    case SystemError::invalid_name: return "The filename, directory name, or volume label syntax is incorrect.";
    case SystemError::negative_seek:
      return "An attempt was made to move the file pointer before the beginning of the file.";
    case SystemError::module_not_found: return "The specified module could not be found.";
    case SystemError::procedure_not_found: return "The specified procedure could not be found.";
    case SystemError::directory_not_empty: return "The directory is not empty.";
    case SystemError::busy: return "The requested resource is in use.";
    case SystemError::already_exists: return "Cannot create a file when that file already exists.";
    case SystemError::bad_executable_format: return "The file is not a valid Win32 application.";
    case SystemError::filename_too_long: return "The filename or extension is too long.";
    case SystemError::file_too_large: return "The file size exceeds the limit allowed and cannot be saved.";
    case SystemError::directory_name_invalid: return "The directory name is invalid.";
    case SystemError::io_device: return "The request could not be performed because of an I/O device error.";
    case SystemError::invalid_window_handle: return "Invalid window handle.";
    case SystemError::timeout: return "This operation returned because the timeout period expired.";
    case SystemError::cannot_resolve_filename: return "The name of the file cannot be resolved by the system.";
    case SystemError::socket_access_denied:
      return "An attempt was made to access a socket in a way forbidden by its access permissions.";
    case SystemError::address_in_use:
      return "Only one usage of each socket address (protocol/network address/port) is normally permitted.";
    case SystemError::address_not_available: return "The requested address is not valid in its context.";
    case SystemError::network_down: return "A socket operation encountered a dead network.";
    case SystemError::network_unreachable: return "A socket operation was attempted to an unreachable network.";
    case SystemError::connection_aborted:
      return "An established connection was aborted by the software in your host machine.";
    case SystemError::connection_reset: return "An existing connection was forcibly closed by the remote host.";
    case SystemError::connection_timed_out:
      return "A connection attempt failed because the connected party did not properly respond after a period of "
             "time, or established connection failed because connected host has failed to respond.";
    case SystemError::connection_refused:
      return "No connection could be made because the target machine actively refused it.";
    case SystemError::host_unreachable: return "A socket operation was attempted to an unreachable host.";
  }
  // nullptr tells message() to ask the backend for the text instead.
  return nullptr;
}

class SystemErrorCategory final : public std::error_category {
 public:
  // The name identifies this category when an error_code is printed or logged.
  const char* name() const noexcept override { return "tarvel.system"; }

  std::string message(int code) const override {
    const char* text = known_text(code);
    // A number outside the table still gets text: the system's own on Win32, one naming the number
    // on POSIX.
    return text ? text : detail::unknown_error_text(code);
  }

  // Several Windows numbers fold into one condition, e.g. file_not_found and path_not_found both
  // compare equal to std::errc::no_such_file_or_directory, so code written against errc works on
  // both backends.
  std::error_condition default_error_condition(int code) const noexcept override {
    switch (static_cast<SystemError>(code)) {
      case SystemError::file_not_found:
      case SystemError::path_not_found: return std::errc::no_such_file_or_directory;
      case SystemError::access_denied: return std::errc::permission_denied;
      case SystemError::not_enough_memory: return std::errc::not_enough_memory;
      case SystemError::not_same_device: return std::errc::cross_device_link;
      case SystemError::write_protect: return std::errc::read_only_file_system;
      case SystemError::sharing_violation:
      case SystemError::lock_violation:
      // Sharing and lock violations read as busy, the nearest portable condition.
      case SystemError::busy: return std::errc::device_or_resource_busy;
      case SystemError::not_supported: return std::errc::not_supported;
      case SystemError::file_exists:
      // file_exists and already_exists meet here, so an errc check matches either, whichever
      // number a backend reported.
      case SystemError::already_exists: return std::errc::file_exists;
      case SystemError::invalid_parameter: return std::errc::invalid_argument;
      case SystemError::broken_pipe: return std::errc::broken_pipe;
      case SystemError::disk_full: return std::errc::no_space_on_device;
      case SystemError::directory_not_empty: return std::errc::directory_not_empty;
      case SystemError::filename_too_long: return std::errc::filename_too_long;
      case SystemError::file_too_large: return std::errc::file_too_large;
      case SystemError::io_device: return std::errc::io_error;
      case SystemError::timeout:
      // The plain timeout and the socket timeout both compare equal to std::errc::timed_out.
      case SystemError::connection_timed_out: return std::errc::timed_out;
      case SystemError::address_in_use: return std::errc::address_in_use;
      case SystemError::address_not_available: return std::errc::address_not_available;
      case SystemError::network_down: return std::errc::network_down;
      case SystemError::network_unreachable: return std::errc::network_unreachable;
      case SystemError::connection_aborted: return std::errc::connection_aborted;
      case SystemError::connection_reset: return std::errc::connection_reset;
      case SystemError::connection_refused: return std::errc::connection_refused;
      case SystemError::host_unreachable: return std::errc::host_unreachable;
      // A number without a portable match stays a condition of this category, equal only to the
      // same number.
      default: return std::error_condition(code, *this);
    }
  }
};

}  // namespace

const std::error_category& system_error_category() {
  // One category object for the process, built on first use; error_category compares by address,
  // so a second instance would make codes with equal numbers unequal.
  static const SystemErrorCategory category;
  return category;
}

std::error_code make_error_code(SystemError error) {
  // The enum's value is the Windows number itself, so no table is needed.
  return std::error_code(static_cast<int>(error), system_error_category());
}

std::error_code system_error_code(std::uint32_t windows_number) {
  // Any Windows number is accepted, even one the enum lacks; message() then asks the backend for
  // its text.
  return std::error_code(static_cast<int>(windows_number), system_error_category());
}

std::system_error file_failure(const std::error_code& error, const std::string& operation, const std::string& path) {
  // The exception's what-argument names the operation and the quoted path, e.g. open "C:\a.txt",
  // and std::system_error adds the code's message to it.
  return std::system_error(error, operation + " \"" + path + "\"");
}

std::uint32_t windows_error_of_errno(int errno_value) {
  // An errno with no case below stays general_failure.
  SystemError error = SystemError::general_failure;
  switch (errno_value) {
    // 0 means no failure at all.
    case 0: error = SystemError::success; break;
    case ENOENT: error = SystemError::file_not_found; break;
    // ENOTDIR means a part of the path was not a folder, which Windows reports as path_not_found.
    case ENOTDIR: error = SystemError::path_not_found; break;
    case EMFILE:
    case ENFILE: error = SystemError::too_many_open_files; break;
    case EACCES:
    case EPERM:
    case EISDIR: error = SystemError::access_denied; break;  // as Windows answers a folder opened as a file
    case EBADF: error = SystemError::invalid_handle; break;
    case ENOMEM: error = SystemError::not_enough_memory; break;
    case EXDEV: error = SystemError::not_same_device; break;
    case EROFS: error = SystemError::write_protect; break;
    case EBUSY: error = SystemError::sharing_violation; break;
    // EEXIST becomes already_exists, the number that default_error_condition folds together with
    // file_exists.
    case EEXIST: error = SystemError::already_exists; break;
    case EINVAL: error = SystemError::invalid_parameter; break;
    case EPIPE: error = SystemError::broken_pipe; break;
    case ENOSPC: error = SystemError::disk_full; break;
    case ENOTEMPTY: error = SystemError::directory_not_empty; break;
    case ENAMETOOLONG: error = SystemError::filename_too_long; break;
    case EFBIG: error = SystemError::file_too_large; break;
    case EIO: error = SystemError::io_device; break;
#ifdef ETXTBSY
    // This and each case below are guarded, since not every platform's <cerrno> defines them; an
    // errno left out falls to general_failure.
    case ETXTBSY: error = SystemError::sharing_violation; break;
#endif
#ifdef EDQUOT
    // An exhausted disk quota reads as a full disk.
    case EDQUOT: error = SystemError::disk_full; break;
#endif
#ifdef ENOEXEC
    case ENOEXEC: error = SystemError::bad_executable_format; break;
#endif
#ifdef ELOOP
    // A symbolic link loop reads as a name the system cannot resolve.
    case ELOOP: error = SystemError::cannot_resolve_filename; break;
#endif
#ifdef ENOTSUP
    case ENOTSUP: error = SystemError::not_supported; break;
#endif
#if defined(EOPNOTSUPP) && (!defined(ENOTSUP) || EOPNOTSUPP != ENOTSUP)
    // The guard keeps a second case label out where EOPNOTSUPP equals ENOTSUP, since a duplicate
    // case would not compile.
    case EOPNOTSUPP: error = SystemError::not_supported; break;
#endif
#ifdef ETIMEDOUT
    // ETIMEDOUT becomes the socket timeout number rather than the plain timeout; both still meet
    // at std::errc::timed_out.
    case ETIMEDOUT: error = SystemError::connection_timed_out; break;
#endif
#ifdef EADDRINUSE
    case EADDRINUSE: error = SystemError::address_in_use; break;
#endif
#ifdef EADDRNOTAVAIL
    case EADDRNOTAVAIL: error = SystemError::address_not_available; break;
#endif
#ifdef ENETDOWN
    case ENETDOWN: error = SystemError::network_down; break;
#endif
#ifdef ENETUNREACH
    case ENETUNREACH: error = SystemError::network_unreachable; break;
#endif
#ifdef ECONNABORTED
    case ECONNABORTED: error = SystemError::connection_aborted; break;
#endif
#ifdef ECONNRESET
    case ECONNRESET: error = SystemError::connection_reset; break;
#endif
#ifdef ECONNREFUSED
    case ECONNREFUSED: error = SystemError::connection_refused; break;
#endif
#ifdef EHOSTUNREACH
    case EHOSTUNREACH: error = SystemError::host_unreachable; break;
#endif
    default: break;
  }
  // The result is the Windows number, ready for system_error_code.
  return static_cast<std::uint32_t>(error);
}

}  // namespace tarvel::platform
