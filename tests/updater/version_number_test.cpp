/*
 * Tests VersionNumber, which joins every decimal digit of a version text and reads the result as a
 * 32-bit integer, skipping all other characters. Tests version_file_line, which takes the first
 * line of a version file.
 */
#include "updater/version_number.h"

#include <gtest/gtest.h>

namespace tarvel::updater {
namespace {

TEST(VersionNumber, RunsEveryDigitTogether) {
  struct Case {
    std::string text;
    std::int32_t number;
  };
  // Joining the digits makes 1.10 read as 110, above 1.5 as 15. Text without digits reads as 0.
  for (const Case& c : {Case{"1.5", 15}, Case{"1.10", 110}, Case{"v2.0 beta", 20}, Case{"0.9", 9}, Case{"", 0},
                        Case{"beta", 0}, Case{"0.0", 0}, Case{"1.0.0", 100}, Case{"007", 7},
                        Case{"2147483647", 2147483647}, Case{"2.147.483.647", 2147483647},
                        Case{"1\n2\n3", 123}}) {
    EXPECT_EQ(VersionNumber(c.text), c.number) << c.text;
  }
}

// Joined digits above the int32 maximum throw EConvertError, which names the joined digits rather
// than the text.
TEST(VersionNumber, DigitsAbove2147483647AreAConversionError) {
  for (const std::string text : {"2147483648", "2.147.483.648", "99999999999999999999999"}) {
    EXPECT_THROW(VersionNumber(text), EConvertError) << text;
  }
  try {
    VersionNumber("v3.000.000.000");
  } catch (const EConvertError& error) {
    EXPECT_STREQ(error.what(), "'3000000000' is not a valid integer value");
  }
}

TEST(VersionFile, TheFirstLineEndsAtCarriageReturnOrCharacter26Only) {
  struct Case {
    std::string contents;
    std::string line;
  };
  // Only a carriage return or character 26 ends the line; line feeds stay inside it. A leading
  // carriage return therefore gives an empty line.
  for (const Case& c : {Case{"1.10\r\nrest", "1.10"}, Case{"1.10", "1.10"}, Case{"", ""},
                        Case{"1.1\n2.0\n", "1.1\n2.0\n"}, Case{std::string("2.0\x1a" "3.0", 7), "2.0"},
                        Case{"\r\n1.5", ""}, Case{"1.2\n3\r4", "1.2\n3"}}) {
    EXPECT_EQ(version_file_line(c.contents), c.line);
  }
}

}  // namespace
}  // namespace tarvel::updater
