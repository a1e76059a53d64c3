/*
 * Tests loading a shared library and finding and calling a function in it. Also checks that each
 * failure returns null with the same SystemError on every system.
 */
#include "tarvel/platform/dynamic_library.h"

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "tarvel/platform/errors.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

#ifdef _WIN32
// A system library and a function in it that returns a C string's length, so the result of the
// call is easy to check.
const char kSystemLibrary[] = "kernel32.dll";
const char kSystemSymbol[] = "lstrlenA";
using LengthFunction = int(__stdcall*)(const char*);
#else
const char kSystemLibrary[] = "libc.so.6";
const char kSystemSymbol[] = "strlen";
using LengthFunction = std::size_t (*)(const char*);
#endif

TEST(DynamicLibrary, LoadsALibraryAndCallsItsFunction) {
  // Preset to a failure, so that the later check of a clear error shows load_library clears it on
  // success.
  std::error_code error = SystemError::general_failure;
  LibraryHandle library = load_library(kSystemLibrary, error);
  ASSERT_NE(library, nullptr) << error.message();
  EXPECT_FALSE(error);
  error = SystemError::general_failure;
  void* symbol = library_symbol(library, kSystemSymbol, error);
  ASSERT_NE(symbol, nullptr) << error.message();
  EXPECT_FALSE(error);
  LengthFunction length;
  // Copies the pointer's bytes, because standard C++ gives no portable cast from an object pointer
  // to a function pointer.
  std::memcpy(&length, &symbol, sizeof length);
  EXPECT_EQ(length("tarvel"), 6u);

  EXPECT_EQ(library_symbol(library, "no_such_symbol_here", error), nullptr);
  EXPECT_EQ(error, SystemError::procedure_not_found) << error.message();
  // free_library returns an error code, which is false on success.
  EXPECT_FALSE(free_library(library));
}

TEST(DynamicLibrary, FailuresGiveNullAndTheSameCodeOnEverySystem) {
  const std::string folder = test::make_scratch_folder("library");
  std::error_code error;
  EXPECT_EQ(load_library(folder + "missing.dll", error), nullptr);
  EXPECT_EQ(error, SystemError::module_not_found) << error.message();

  // A file that is no library.
  std::ofstream(test::native(folder + "text.dll"), std::ios::binary) << "not a library";
  EXPECT_EQ(load_library(folder + "text.dll", error), nullptr);
  EXPECT_EQ(error, SystemError::bad_executable_format) << error.message();

  // A null handle is refused both for a symbol lookup and for freeing.
  EXPECT_EQ(library_symbol(nullptr, "x", error), nullptr);
  EXPECT_EQ(error, SystemError::invalid_handle);
  EXPECT_EQ(free_library(nullptr), SystemError::invalid_handle);
}

// The stand-in player finds the plug-in under the name the build gave its file.
TEST(DynamicLibrary, ALibrarysFileNameIsTheOneTheBuildGivesIt) {
  // The suffix comes from the build, so this expectation holds on every system.
  EXPECT_EQ(library_file_name("gen_tarvel"), std::string("gen_tarvel") + TARVEL_LIBRARY_SUFFIX);
}

}  // namespace
}  // namespace tarvel::platform
