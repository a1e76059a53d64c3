#pragma once
// The player's title format, read from its own settings file.
#include <string>

namespace tarvel::plugin {

// Reads id3_format_string of section "Nullsoft MPEG Decoder" in WinampDir's winamp.ini; empty when the
// file, the section or the key is missing. The value replaces Id3FormatString as a whole.
void ReadId3Format();
std::string Id3FormatString();

}  // namespace tarvel::plugin
