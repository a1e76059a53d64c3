#pragma once
// Loading a library at run time (the stand-in player loads the plug-in this way).
#include <string>
#include <system_error>

namespace tarvel::platform {

using LibraryHandle = void*;

// The file name of the library built under the name given: with ".dll" on Win32, ".so" on POSIX.
std::string library_file_name(const std::string& name);

// The library at a Windows path (or a bare name the system looks up itself), or null and the code of
// the failure: module_not_found when there is no such file or a library it needs is missing,
// procedure_not_found when it needs a symbol that nothing exports, bad_executable_format when it is
// no library this system can load.
[[nodiscard]] LibraryHandle load_library(const std::string& path, std::error_code& error);
// The address of an exported symbol, or null and procedure_not_found (invalid_handle for no library).
[[nodiscard]] void* library_symbol(LibraryHandle library, const char* name, std::error_code& error);
[[nodiscard]] std::error_code free_library(LibraryHandle library);

// Keeps the library that holds the address loaded until the process ends, whatever frees it later, so
// code of it that is still running (a handler that a nested message loop has left on the stack) stays
// in place (GetModuleHandleEx with GET_MODULE_HANDLE_EX_FLAG_PIN; dlopen with RTLD_NODELETE).
[[nodiscard]] std::error_code keep_library_loaded(const void* address_inside);

}  // namespace tarvel::platform
