#pragma once
// Small text helpers that every program shares, so each exists once. Text is 8-bit; the letter case
// here is ASCII's: only "a" to "z" and "A" to "Z" fold, and every other byte, the code page's accented
// letters included, stands as it is (code_pages.h folds by the ANSI code page's rules).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvel::platform {

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_upper_case(std::string text);
std::string ascii_lower_case(std::string text);

// Equal with ASCII letter case ignored.
bool same_text_ignoring_case(const std::string& a, const std::string& b);
// Byte by byte, as unsigned bytes with ASCII letters upper-cased; a text sorts before the longer texts
// it begins. Negative, 0 or positive.
int compare_text_ignoring_case(const std::string& a, const std::string& b);

// The text without the characters of blanks at its start and end; by default blanks and tabs, the
// white space of HTTP's header fields.
std::string trim(const std::string& text, std::string_view blanks = " \t");

// The text as it is when it holds at most `limit` bytes, else its first `limit` bytes and "...": an
// outside value quoted in a message stays readable whatever its length.
std::string cut_with_ellipsis(const std::string& text, std::size_t limit);
// How much of an outside value (a server's reply, an address, a version text) an error message quotes.
constexpr std::size_t kQuotedValueLimit = 64;

// The text ending in one "\": one is appended unless it ends in one already; empty text stays empty.
std::string with_trailing_backslash(const std::string& text);
// A folder as the start of the paths below it: with_trailing_backslash, except that a text ending in
// ":" stays as it is, as a drive's "C:" followed by a name names a file in that drive's current folder.
std::string folder_prefix(const std::string& folder);
// The text without the "\" it ends in, if it ends in one.
std::string without_trailing_backslash(const std::string& text);

// True when the whole text is one decimal number of 32 bits: an optional "+" or "-", then digits, and
// nothing else (no blanks, nothing beyond the range). The value is set only then.
bool parse_int32(const std::string& text, std::int32_t& value);

// 0 to 15 for a hexadecimal digit of either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
// The upper-case hexadecimal digit of the low four bits.
constexpr char hex_digit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

// Each "%" with two hexadecimal digits after it becomes the byte they name, and with plus_is_blank each
// "+" a blank; a "%" without two digits after it stays as it is.
std::string percent_decode(const std::string& text, bool plus_is_blank);
// Every byte but the unreserved ones (letters, digits, "-", ".", "_" and "~") as "%" and two upper-case
// hexadecimal digits, so the text stands for itself in any part of an address.
std::string percent_encode(const std::string& text);
// A decoded path as it stands in a request's target again: "%", "?", "#", blanks, control characters
// and bytes above 126 as "%" and two upper-case hexadecimal digits, the rest ("/" among it) as it is,
// so a server that decodes the target reads this very path and no query.
std::string percent_encode_path(const std::string& path);
// A query's or a form's text decoded: percent_decode with "+" as a blank.
inline std::string form_decode(const std::string& text) { return percent_decode(text, true); }

// Escapes &, <, >, " and ' for HTML text and attribute values.
std::string html_escape(const std::string& text);
// The same, appended to a page being built.
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace tarvel::platform
