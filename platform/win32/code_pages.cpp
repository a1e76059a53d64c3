#include "tarvel/platform/code_pages.h"

#include <windows.h>

#include <string>

namespace tarvel::platform {

bool file_apis_ansi() { return AreFileApisANSI() != FALSE; }

// The names that browsers know the system's ANSI code pages by; the single-byte ones of Windows go by
// their number.
std::string ansi_charset() {
  const UINT code_page = GetACP();
  switch (code_page) {
    case 932: return "shift_jis";
    case 936: return "gbk";
    case 949: return "euc-kr";
    case 950: return "big5";
    case CP_UTF8: return "utf-8";
    default: return "windows-" + std::to_string(code_page);
  }
}

bool oem_is_utf8() { return GetOEMCP() == CP_UTF8; }

std::string latin1_to_ansi(const std::string& text) { return text; }

// The Buff forms take a length, so a name of any length converts whole.
std::string ansi_to_oem(const std::string& text) {
  std::string oem = text;
  if (!oem.empty()) CharToOemBuffA(text.data(), oem.data(), static_cast<DWORD>(text.size()));
  return oem;
}

std::string oem_to_ansi(const std::string& text) {
  std::string ansi = text;
  if (!ansi.empty()) OemToCharBuffA(text.data(), ansi.data(), static_cast<DWORD>(text.size()));
  return ansi;
}

bool ansi_lead_byte(unsigned char byte) { return IsDBCSLeadByte(byte) != FALSE; }

std::string ansi_upper_case(const std::string& text) {
  std::string upper = text;
  if (!upper.empty()) CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  return upper;
}

bool ansi_same_text(const std::string& a, const std::string& b) {
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace tarvel::platform
