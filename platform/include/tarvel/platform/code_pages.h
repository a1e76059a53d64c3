#pragma once
// The system's 8-bit code pages. Text in memory and on the file system is in the ANSI code page; names
// inside ZIP archives are in the OEM code page. Both are single-byte: a conversion keeps the length.
// On POSIX the file functions are taken to use the ANSI code page, which is Windows-1252 for case, and
// the OEM conversions leave the bytes unchanged.
#include <string>

namespace tarvel::platform {

// True when the file functions take names in the ANSI code page (AreFileApisANSI).
bool file_apis_ansi();

// The name under which a web page declares text of the ANSI code page as its character set: "utf-8"
// on POSIX, where names and text are UTF-8; on Win32 the name of GetACP's code page ("windows-1252"
// for 1252).
std::string ansi_charset();

// True when the OEM code page is UTF-8, so names converted to it are UTF-8 (GetOEMCP): on POSIX,
// where the conversions leave UTF-8 as it is.
bool oem_is_utf8();

// Latin-1 text in the form text takes on this system: unchanged on Win32, whose Windows-1252 holds
// Latin-1's signs at the same bytes; UTF-8 on POSIX, where text is UTF-8.
std::string latin1_to_ansi(const std::string& text);

std::string ansi_to_oem(const std::string& text);  // CharToOem, whole text
std::string oem_to_ansi(const std::string& text);  // OemToChar, whole text

// True when the byte starts a double-byte character of the ANSI code page (IsDBCSLeadByte); never on
// POSIX.
bool ansi_lead_byte(unsigned char byte);

// Upper case by the ANSI code page's rules, accented letters included (AnsiUpperCase).
std::string ansi_upper_case(const std::string& text);

// True when the texts are equal with letter case ignored by the ANSI code page's rules (AnsiCompareText).
bool ansi_same_text(const std::string& a, const std::string& b);

}  // namespace tarvel::platform
