#include "tarvel/platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstring>

#include "test_support.h"

namespace tarvel::platform {
namespace {

#ifdef _WIN32
const char kSystemLibrary[] = "kernel32.dll";
const char kSystemSymbol[] = "lstrlenA";
using LengthFunction = int(__stdcall*)(const char*);
#else
const char kSystemLibrary[] = "libc.so.6";
const char kSystemSymbol[] = "strlen";
using LengthFunction = std::size_t (*)(const char*);
#endif

TEST(DynamicLibrary, LoadsALibraryAndCallsItsFunction) {
  LibraryHandle library = load_library(kSystemLibrary);
  ASSERT_NE(library, nullptr) << library_error();
  void* symbol = library_symbol(library, kSystemSymbol);
  ASSERT_NE(symbol, nullptr) << library_error();
  LengthFunction length;
  std::memcpy(&length, &symbol, sizeof length);
  EXPECT_EQ(length("tarvel"), 6u);

  EXPECT_EQ(library_symbol(library, "no_such_symbol_here"), nullptr);
  EXPECT_NE(library_error().find("no_such_symbol_here"), std::string::npos) << library_error();
  free_library(library);
}

TEST(DynamicLibrary, MissingLibraryGivesNullAndAReason) {
  std::string path = test::make_scratch_folder("library") + "missing.dll";
  EXPECT_EQ(load_library(path), nullptr);
  EXPECT_FALSE(library_error().empty());
  EXPECT_EQ(library_symbol(nullptr, "x"), nullptr);
  EXPECT_FALSE(library_error().empty());
}

}  // namespace
}  // namespace tarvel::platform
