#include "tarvel/platform/code_pages.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvel::platform {
namespace {

// What a page declares must be what a browser decodes its bytes with.
TEST(CodePages, TheCharsetOfTheAnsiCodePageIsTheNameBrowsersKnowItBy) {
#ifdef _WIN32
  if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is " << GetACP();
  EXPECT_EQ(ansi_charset(), "windows-1252");
  EXPECT_FALSE(oem_is_utf8());
#else
  EXPECT_EQ(ansi_charset(), "utf-8");
  EXPECT_TRUE(oem_is_utf8());
#endif
}

}  // namespace
}  // namespace tarvel::platform
