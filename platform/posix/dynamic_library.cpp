/*
 * Loads shared objects through dlopen, looks up their symbols and closes them, and reports each
 * failure as a SystemError value instead of the loader's text. load_library turns the path native
 * first; library_symbol and free_library take the handle it returns.
 */
#include "tarvel/platform/dynamic_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "tarvel/platform/errors.h"
#include "tarvel/platform/paths.h"

namespace tarvel::platform {

// The name comes without an extension, so "x" becomes "x.so".
std::string library_file_name(const std::string& name) { return name + ".so"; }

LibraryHandle load_library(const std::string& path, std::error_code& error) {
  error.clear();
  const std::string native = native_path(path);
  if (native.empty()) {
    error = SystemError::module_not_found;
    return nullptr;
  }
  ::dlerror();
  // RTLD_NOW binds every symbol at load, so a missing one fails here rather than at a later call;
  // RTLD_LOCAL keeps its symbols from resolving libraries loaded afterwards.
  void* library = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library != nullptr) return library;
  // The loader says why only in words; the numbers are those Windows gives the same failures.
  const char* why = ::dlerror();
  struct stat file;
  // A path with a slash is opened as given, so if stat finds nothing there, the file itself is
  // missing, whatever the loader's words say.
  if (native.find('/') != std::string::npos && ::stat(native.c_str(), &file) != 0)
    error = SystemError::module_not_found;
  else if (why != nullptr && std::strstr(why, "undefined symbol") != nullptr)
    error = SystemError::procedure_not_found;
  else if (why != nullptr && std::strstr(why, "No such file") != nullptr)
    error = SystemError::module_not_found;
  else
    error = SystemError::bad_executable_format;
  return nullptr;
}

void* library_symbol(LibraryHandle library, const char* name, std::error_code& error) {
  error.clear();
  if (library == nullptr) {
    error = SystemError::invalid_handle;
    return nullptr;
  }
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) error = SystemError::procedure_not_found;
  return symbol;
}

std::error_code free_library(LibraryHandle library) {
  if (library == nullptr) return SystemError::invalid_handle;
  if (::dlclose(library) != 0) return SystemError::invalid_handle;
  return {};
}

std::error_code keep_library_loaded(const void* address_inside) {
  Dl_info info;
  if (::dladdr(address_inside, &info) == 0 || info.dli_fname == nullptr) return SystemError::module_not_found;
  // Only a library already loaded is taken, and the loader then never unloads it.
  if (::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) == nullptr) return SystemError::module_not_found;
  return {};
}

}  // namespace tarvel::platform
