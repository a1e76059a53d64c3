#include "tarvel/platform/code_pages.h"

#include <gtest/gtest.h>

#include <string>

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

// Text written as Latin-1 must read as the same signs where the system's text is UTF-8.
TEST(CodePages, Latin1TextBecomesTheSystemsText) {
  struct Case {
    std::string latin1, posix;
  };
  const Case cases[] = {
      {"", ""},
      {"program's", "program's"},
      {"program\xB4s", "program\xC2\xB4s"},
      {"\xA0\xBF\xC0\xFF", "\xC2\xA0\xC2\xBF\xC3\x80\xC3\xBF"},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(latin1_to_ansi(c.latin1), c.latin1);
#else
    EXPECT_EQ(latin1_to_ansi(c.latin1), c.posix);
#endif
  }
}

}  // namespace
}  // namespace tarvel::platform
