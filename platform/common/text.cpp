/*
 * Text helpers over byte strings: case changes and comparisons through ascii_upper and
 * ascii_lower, trimming, trailing-backslash handling for folder names, strict 32-bit integer
 * parsing, percent encoding and decoding, and HTML escaping. Both percent encoders share one loop
 * and differ only in the test for which bytes pass unchanged.
 */
#include "tarvel/platform/text.h"

#include <algorithm>
#include <limits>

namespace tarvel::platform {

std::string ascii_upper_case(std::string text) {
  for (char& c : text) c = ascii_upper(c);
  return text;
}

std::string ascii_lower_case(std::string text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

bool same_text_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

int compare_text_ignoring_case(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Upper-cased bytes are subtracted as unsigned, so a byte above 0x7F sorts after ASCII; when
    // one text is a prefix of the other, the shorter sorts first.
    const int difference =
        static_cast<unsigned char>(ascii_upper(a[i])) - static_cast<unsigned char>(ascii_upper(b[i]));
    if (difference != 0) return difference;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string trim(const std::string& text, std::string_view blanks) {
  const std::size_t begin = text.find_first_not_of(blanks);
  // Empty or all-blank text gives empty; otherwise both ends are cut by the same set of blanks.
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

std::string cut_with_ellipsis(const std::string& text, std::size_t limit) {
  // The "..." comes on top of the limit, so the result can be three characters longer than limit.
  return text.size() <= limit ? text : text.substr(0, limit) + "...";
}

std::string with_trailing_backslash(const std::string& text) {
  if (text.empty() || text.back() == '\\') return text;
  return text + '\\';
}

std::string folder_prefix(const std::string& folder) {
  // A bare drive such as "C:" gets no backslash, so a name appended to it stays relative to that
  // drive.
  return !folder.empty() && folder.back() == ':' ? folder : with_trailing_backslash(folder);
}

std::string without_trailing_backslash(const std::string& text) {
  if (text.empty() || text.back() != '\\') return text;
  return text.substr(0, text.size() - 1);
}

bool parse_int32(const std::string& text, std::int32_t& value) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  // A lone sign, like empty text, is refused.
  if (at == text.size()) return false;
  // The magnitude may reach 2147483648 only for a negative number; checking after each digit keeps
  // the 64-bit sum from overflowing however many digits follow.
  constexpr std::int64_t kLargestMagnitude = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > kLargestMagnitude) return false;
  }
  // So "2147483648" is refused while "-2147483648" gives the minimum.
  if (!negative && magnitude == kLargestMagnitude) return false;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

std::string percent_decode(const std::string& text, bool plus_is_blank) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text; a "%" without two valid hex digits is copied as it is,
    // so "%4" and "%zz" stay unchanged while "%41" gives "A".
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    // With plus_is_blank "+" becomes a space; a "+" decoded from "%2B" is already appended above
    // and stays.
    out += plus_is_blank && c == '+' ? ' ' : c;
  }
  return out;
}

namespace {

// Every byte of the text that kept() refuses as "%" and two hexadecimal digits.
template <typename Kept>
std::string percent_encode_unless(const std::string& text, Kept kept) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (kept(c, byte)) {
      out += c;
    } else {
      out += '%';
      // Each refused byte becomes three characters, high nibble first.
      out += hex_digit(byte >> 4);
      out += hex_digit(byte);
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(const std::string& text) {
  // Keeps only letters, digits and "-", ".", "_", "~", so every separator, "/" included, is
  // encoded.
  return percent_encode_unless(text, [](char c, unsigned char) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  });
}

std::string percent_encode_path(const std::string& path) {
  return percent_encode_unless(path, [](char c, unsigned char byte) {
    // Keeps printable ASCII other than space, "%", "?" and "#", so "/" and other path separators
    // pass while spaces, control bytes and bytes above 0x7E are encoded.
    return byte > 0x20 && byte < 0x7F && c != '%' && c != '?' && c != '#';
  });
}

void append_html_escaped(std::string& out, std::string_view text) {
  // Runs without markup characters go in whole.
  std::size_t plain = 0;
  // Nothing is copied until a markup character is found; each one flushes the plain run before it,
  // then its entity, and the tail after the last is appended once the loop ends.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&#39;"; break;
      default: continue;
    }
    out.append(text.data() + plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
}

std::string html_escape(const std::string& text) {
  std::string out;
  // Reserves only the input's length; entities grow the string past it as needed.
  out.reserve(text.size());
  append_html_escaped(out, text);
  return out;
}

}  // namespace tarvel::platform
