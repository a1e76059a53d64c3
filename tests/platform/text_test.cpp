/*
 * Tests the byte-level text helpers, mostly through tables that report the failing input. Case
 * folding touches only ASCII letters, so bytes above 0x7F stay unchanged and compare as unsigned
 * values. Parsing and decoding are strict about what they accept. Each encoder is checked by
 * decoding its output back, over all byte values as well as chosen cases.
 */
#include "tarvel/platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tarvel::platform {
namespace {

TEST(AsciiCase, OnlyTheAsciiLettersFold) {
  EXPECT_EQ(ascii_upper_case("abc xyz AZ 09 _@[`{"), "ABC XYZ AZ 09 _@[`{");
  EXPECT_EQ(ascii_lower_case("ABC XYZ az 09 _@[`{"), "abc xyz az 09 _@[`{");
  // The code page's accented letters (here Windows-1252's "é" and "É") stand as they are.
  EXPECT_EQ(ascii_upper_case("\xE9"), "\xE9");
  EXPECT_EQ(ascii_lower_case("\xC9"), "\xC9");
  // Every byte value is tried: upper and lower forms differ exactly for ASCII letters, so neither
  // function changes any other byte.
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    const bool letter = (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    EXPECT_EQ(ascii_upper(c) != ascii_lower(c), letter) << code;
  }
}

TEST(CompareText, IgnoresTheCaseOfAsciiLettersOnly) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0},  {"Queen", "queen", 0}, {"", "", 0},      {"a", "b", -1}, {"B", "a", 1},
      {"ab", "abc", -1},  {"abc", "ab", 1},      {"", "a", -1},
      // Upper-cased before comparing: "_" (0x5F) lies after "A" to "Z" and before "a" to "z".
      {"a", "_", -1},     {"_", "A", 1},
      // Bytes above 0x7F compare as unsigned bytes, unfolded.
      {"\xE9", "z", 1},   {"\xE9", "\xC9", 1},
  };
  for (const auto& c : cases) {
    const int result = compare_text_ignoring_case(c.a, c.b);
    // Only the sign of the result is specified, so it is reduced to -1, 0 or 1 before comparing.
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " / " << c.b;
    EXPECT_EQ(same_text_ignoring_case(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
  }
}

// The second argument is the set of characters taken off the two ends. Inner characters, and
// characters outside the set, stay, as the CR LF case shows.
TEST(Trim, TakesTheBlanksOffBothEndsOnly) {
  const struct {
    const char* text;
    const char* blanks;
    const char* trimmed;
  } cases[] = {
      {"", " \t", ""},
      {" \t ", " \t", ""},
      {"\t a b \t", " \t", "a b"},
      {"a\t\tb", " \t", "a\t\tb"},
      {"\r\na\r\n", " \t", "\r\na\r\n"},
      {"\r\n a \f\v", " \t\n\v\f\r", "a"},
      {"--x-y--", "-", "x-y"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << c.text;
  // Without a set, only blank and tab are trimmed, so newlines stay.
  EXPECT_EQ(trim(" \tvalue\t "), "value");
  EXPECT_EQ(trim("\nvalue\n"), "\nvalue\n");
  // A string_view with an explicit length lets the NUL byte itself be the character trimmed.
  EXPECT_EQ(trim(std::string("\0a\0", 3), std::string_view("\0", 1)), "a");
}

TEST(CutWithEllipsis, ALongerTextKeepsItsStartAndGainsThreeDots) {
  // Text no longer than the limit comes back unchanged, and the three dots are added on top of the
  // limit.
  EXPECT_EQ(cut_with_ellipsis("", 3), "");
  EXPECT_EQ(cut_with_ellipsis("abc", 3), "abc");
  EXPECT_EQ(cut_with_ellipsis("abcd", 3), "abc...");
  // kQuotedValueLimit keeps 64 characters here, so a megabyte of nines becomes 64 nines and three
  // dots.
  EXPECT_EQ(cut_with_ellipsis(std::string(1 << 20, '9'), kQuotedValueLimit), std::string(64, '9') + "...");
}

// An empty text stays empty both ways, and a lone backslash is taken off to nothing.
TEST(TrailingBackslash, AddedOnlyWhenMissingAndTakenOffOnlyWhenThere) {
  EXPECT_EQ(with_trailing_backslash("C:\\x"), "C:\\x\\");
  EXPECT_EQ(with_trailing_backslash("C:\\x\\"), "C:\\x\\");
  EXPECT_EQ(with_trailing_backslash(""), "");
  EXPECT_EQ(without_trailing_backslash("C:\\x\\"), "C:\\x");
  EXPECT_EQ(without_trailing_backslash("C:\\x"), "C:\\x");
  EXPECT_EQ(without_trailing_backslash("\\"), "");
  EXPECT_EQ(without_trailing_backslash(""), "");
}

// folder_prefix differs only for a bare drive. "C:" stays "C:", so a name appended to it stays
// relative to that drive's current folder, where an added backslash would point at the root.
TEST(TrailingBackslash, AFolderPrefixKeepsADrivesCurrentFolder) {
  const struct {
    const char* folder;
    const char* appended;  // with_trailing_backslash
    const char* prefix;    // folder_prefix
  } cases[] = {
      {"C:\\a", "C:\\a\\", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\", "C:\\a\\"}, {"C:", "C:\\", "C:"},
      {"", "", ""},                    {"a", "a\\", "a\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_trailing_backslash(c.folder), c.appended) << c.folder;
    EXPECT_EQ(folder_prefix(c.folder), c.prefix) << c.folder;
  }
}

// The whole text must be one decimal number with an optional sign and leading zeros allowed.
// Blanks, hex, exponents and values outside the int32 range fail. The lowest value is written as
// -2147483647 - 1 because the literal 2147483648 does not fit in an int.
TEST(ParseInt32, TheWholeTextAsOneDecimalNumberOf32Bits) {
  const struct {
    const char* text;
    bool parsed;
    std::int32_t value;
  } cases[] = {
      {"0", true, 0},           {"5", true, 5},          {"+7", true, 7},         {"-3", true, -3},
      {"007", true, 7},         {"2147483647", true, 2147483647},                 {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999", false, 0},
      {"", false, 0},           {"-", false, 0},         {"+", false, 0},         {" 5", false, 0},
      {"5 ", false, 0},         {"0x10", false, 0},      {"1e3", false, 0},       {"--1", false, 0},
  };
  for (const auto& c : cases) {
    // The value 12345 shows that a failed parse leaves the output untouched.
    std::int32_t value = 12345;
    EXPECT_EQ(parse_int32(c.text, value), c.parsed) << c.text;
    EXPECT_EQ(value, c.parsed ? c.value : 12345) << c.text;
  }
}

TEST(HexDigits, BothWays) {
  const std::string digits = "0123456789ABCDEF";
  for (unsigned value = 0; value < 16; ++value) {
    EXPECT_EQ(hex_digit(value), digits[value]);
    EXPECT_EQ(hex_digit_value(digits[value]), static_cast<int>(value));
    EXPECT_EQ(hex_digit_value(ascii_lower(digits[value])), static_cast<int>(value));
  }
  // hex_digit uses only the low four bits and writes upper-case digits, so 0x1F gives F.
  EXPECT_EQ(hex_digit(0x1F), 'F');  // the low four bits
  // Anything but a hex digit gives -1, including the characters just outside each digit range.
  for (char c : {'g', 'G', ' ', '/', ':', '@', '`', '\0', '\xFF'}) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
}

// An escape needs a percent sign and two hex digits; otherwise the percent sign stays and decoding
// goes on with the next character, so "%%41" gives "%A". With the flag, a "+" becomes a blank, as
// it does in form_decode, but %2B still decodes to a plus.
TEST(PercentDecode, EscapesBecomeBytesAndBrokenOnesStay) {
  const struct {
    std::string text;
    std::string path;  // "+" stays
    std::string form;  // "+" is a blank
  } cases[] = {
      {"a%20b", "a b", "a b"},  {"a+b", "a+b", "a b"},     {"%41%62", "Ab", "Ab"},   {"%e9", "\xE9", "\xE9"},
      {"%zz", "%zz", "%zz"},    {"%4", "%4", "%4"},        {"%", "%", "%"},          {"50%", "50%", "50%"},
      {"%2B+", "++", "+ "},     {"%%41", "%A", "%A"},      {"", "", ""},
      {"x%00y", std::string("x\0y", 3), std::string("x\0y", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text, false), c.path) << c.text;
    EXPECT_EQ(percent_decode(c.text, true), c.form) << c.text;
    EXPECT_EQ(form_decode(c.text), c.form) << c.text;
  }
}

// Only letters, digits and - . _ ~ stay as they are. Every other byte becomes % and two upper-case
// hex digits, so decoding gives the text back.
TEST(PercentEncode, EveryByteButTheUnreservedOnesAndBackAgain) {
  const struct {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"Best.zip", "Best.zip"},
      {"R&B Hits.zip", "R%26B%20Hits.zip"},
      {"100% Live.zip", "100%25%20Live.zip"},
      {"a+b=c?d#e/f\\g:h\"", "a%2Bb%3Dc%3Fd%23e%2Ff%5Cg%3Ah%22"},
      {"-._~AZaz09", "-._~AZaz09"},
      {"\r\n\t", "%0D%0A%09"},
      {"\xE9\xFF", "%E9%FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
    EXPECT_EQ(percent_decode(c.encoded, false), c.text) << c.text;
  }
  std::string every_byte;
  for (int code = 0; code < 256; ++code) every_byte += static_cast<char>(code);
  EXPECT_EQ(percent_decode(percent_encode(every_byte), false), every_byte);
  EXPECT_EQ(percent_encode(std::string(1, '\0')), "%00");
}

// What a server would read otherwise than as this path is encoded: a "%" as the start of an escape,
// a "?" as the query's start, a "#" as a fragment's, a blank or a control character as the line's end.
TEST(PercentEncodePath, WhatWouldReadOtherwiseAndBackAgain) {
  const struct {
    const char* path;
    const char* encoded;
  } cases[] = {
      {"/a/b.chm", "/a/b.chm"},
      {"/a?act=rebuild", "/a%3Fact=rebuild"},
      {"/100%41 #x", "/100%2541%20%23x"},
      {"/a\r\nX: 1\t\x7F", "/a%0D%0AX:%201%09%7F"},
      {"/R&B=+;,@:!$'()*~", "/R&B=+;,@:!$'()*~"},
      {"/\xE9\xFF", "/%E9%FF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode_path(c.path), c.encoded) << c.path;
  // Every byte from 1 to 255 follows the slash. The encoded text must decode back to it and hold
  // no ?, #, blank, DEL or NUL.
  std::string every_byte = "/";
  for (int code = 1; code < 256; ++code) every_byte += static_cast<char>(code);
  const std::string encoded = percent_encode_path(every_byte);
  EXPECT_EQ(percent_decode(encoded, false), every_byte);
  EXPECT_EQ(encoded.find_first_of(std::string("?# \x7F\0", 5)), std::string::npos) << encoded;
}

// The input is taken as plain text, so an existing "&amp;" is escaped again, and both kinds of
// quote are escaped.
TEST(HtmlEscape, EscapesMarkupCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"<a href=\"x\">Tom's & Jerry's</a>", "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&#39;s&lt;/a&gt;"},
      {"&amp;", "&amp;amp;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html_escape(c.first), c.second);
    std::string page = "<p>";  // a page being built keeps what it holds
    append_html_escaped(page, c.first);
    EXPECT_EQ(page, "<p>" + c.second);
  }
}

}  // namespace
}  // namespace tarvel::platform
