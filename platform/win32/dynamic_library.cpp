/*
 * Wraps the system loader. load_library and library_symbol clear their out error code first and
 * set it only on failure. free_library and keep_library_loaded return theirs instead. A
 * LibraryHandle is the HMODULE cast to and from the portable handle type, and a null handle gives
 * invalid_handle without reaching the system.
 */
#include "tarvel/platform/dynamic_library.h"

#include <windows.h>

#include <cstdint>

#include "backend/native_errors.h"
#include "tarvel/platform/errors.h"

namespace tarvel::platform {

std::string library_file_name(const std::string& name) { return name + ".dll"; }

LibraryHandle load_library(const std::string& path, std::error_code& error) {
  error.clear();
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) error = detail::last_native_error();
  return reinterpret_cast<LibraryHandle>(library);
}

void* library_symbol(LibraryHandle library, const char* name, std::error_code& error) {
  error.clear();
  if (library == nullptr) {
    error = SystemError::invalid_handle;
    return nullptr;
  }
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
  if (symbol == nullptr) {
    error = detail::last_native_error();
    return nullptr;
  }
  // The function pointer passes through an integer because C++ does not portably allow a direct
  // cast between function and object pointers.
  return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(symbol));
}

std::error_code free_library(LibraryHandle library) {
  if (library == nullptr) return SystemError::invalid_handle;
  if (!FreeLibrary(static_cast<HMODULE>(library))) return detail::last_native_error();
  return {};
}

std::error_code keep_library_loaded(const void* address_inside) {
  HMODULE module = nullptr;
  // The pin flag keeps the module that holds the address loaded until the process ends, whatever
  // FreeLibrary calls come later, so the module handle found is not kept or released.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          static_cast<LPCSTR>(address_inside), &module))
    return detail::last_native_error();
  return {};
}

}  // namespace tarvel::platform
