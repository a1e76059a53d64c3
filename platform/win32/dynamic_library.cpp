#include "tarvel/platform/dynamic_library.h"
#include "tarvel/platform/file_streams.h"

#include <windows.h>

#include <cstdint>

namespace tarvel::platform {

namespace {

thread_local std::string last_error;

void note_error(const std::string& what) { last_error = what + ": " + system_error_text(GetLastError()); }

}  // namespace

LibraryHandle load_library(const std::string& path) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) note_error("cannot load \"" + path + "\"");
  return reinterpret_cast<LibraryHandle>(library);
}

void* library_symbol(LibraryHandle library, const char* name) {
  if (library == nullptr) {
    last_error = "no library";
    return nullptr;
  }
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(library), name);
  if (symbol == nullptr) {
    note_error(std::string("no symbol \"") + name + "\"");
    return nullptr;
  }
  return reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(symbol));
}

void free_library(LibraryHandle library) {
  if (library != nullptr && !FreeLibrary(static_cast<HMODULE>(library))) note_error("cannot free the library");
}

std::string library_error() { return last_error; }

}  // namespace tarvel::platform
