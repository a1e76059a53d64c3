#include "tarvel/platform/dynamic_library.h"

#include <dlfcn.h>

#include "tarvel/platform/paths.h"

namespace tarvel::platform {

namespace {

thread_local std::string last_error;

void note_error(const std::string& fallback) {
  const char* error = ::dlerror();
  last_error = error != nullptr ? error : fallback;
}

}  // namespace

LibraryHandle load_library(const std::string& path) {
  std::string native = native_path(path);
  if (native.empty()) {
    last_error = "\"" + path + "\" names no place on this system";
    return nullptr;
  }
  void* library = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) note_error("cannot load \"" + path + "\"");
  return library;
}

void* library_symbol(LibraryHandle library, const char* name) {
  if (library == nullptr) {
    last_error = "no library";
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) note_error(std::string("no symbol \"") + name + "\"");
  return symbol;
}

void free_library(LibraryHandle library) {
  if (library != nullptr && ::dlclose(library) != 0) note_error("cannot free the library");
}

std::string library_error() { return last_error; }

}  // namespace tarvel::platform
