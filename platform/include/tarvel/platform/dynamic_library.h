#pragma once
// Loading a library at run time (the stand-in player loads the plug-in this way).
#include <string>

namespace tarvel::platform {

using LibraryHandle = void*;

LibraryHandle load_library(const std::string& path);  // Windows path; null on failure
void* library_symbol(LibraryHandle library, const char* name);
void free_library(LibraryHandle library);
std::string library_error();  // why the last call failed

}  // namespace tarvel::platform
