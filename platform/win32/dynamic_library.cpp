#include "tarvel/platform/dynamic_library.h"

#include <windows.h>

#include <cstdint>

namespace tarvel::platform {

namespace {

thread_local std::string last_error;

void note_error(const std::string& what) {
  DWORD error = GetLastError();
  char* text = nullptr;
  DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length != 0 ? std::string(text, length) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  last_error = what + ": " + message;
}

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
