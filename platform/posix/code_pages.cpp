/*
 * Code page answers for POSIX, where the ANSI text is UTF-8 and the OEM text is the same as the
 * ANSI text, so conversions between them return the text unchanged and no byte leads a double-byte
 * character. Upper-casing still folds single bytes by Windows-1252's letters.
 */
#include "tarvel/platform/code_pages.h"

namespace tarvel::platform {

namespace {

// Windows-1252: the lower-case letters and their capitals.
unsigned char upper_1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // Accented lower-case letters sit 32 above their capitals, so 0xE9 gives 0xC9; 0xF7 is left as
  // it is.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

}  // namespace

bool file_apis_ansi() { return true; }

std::string ansi_charset() { return "utf-8"; }

bool oem_is_utf8() { return true; }

std::string latin1_to_ansi(const std::string& text) {
  std::string utf8;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // Each byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

std::string ansi_to_oem(const std::string& text) { return text; }

std::string oem_to_ansi(const std::string& text) { return text; }

bool ansi_lead_byte(unsigned char) { return false; }

std::string ansi_upper_case(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(upper_1252(static_cast<unsigned char>(c)));
  return upper;
}

bool ansi_same_text(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ansi_upper_case(a) == ansi_upper_case(b);
}

}  // namespace tarvel::platform
