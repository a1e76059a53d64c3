#pragma once
// The player's title format, read from its own settings file, and the split of a displayed title back
// into artist, song, album, year, genre and track number by the literal texts that the format puts
// between its tokens.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::plugin {

// What the monitor page shows of the current entry.
struct TTrackInfo {
  bool HasFormat = false;   // the player's title format is not empty
  std::string Title;        // the player's displayed title
  std::string TimeDisplay;  // "mm:ss / mm:ss", filled by the monitor
  std::string Kbps;         // "<bit rate>kbps", filled by the monitor
  std::string Genre;        // %6
  std::string Year;         // %4
  std::string TrackNum;     // %a
  std::string Track;        // %2, the song title
  std::string Artist;       // %1
  std::string Album;        // %3
};

// The 14 tokens of the player's title format, "%1" to "%9" and "%a" to "%e", at positions 1 to 14.
extern const char* const FormatTokens[14];

using TTokenArray = std::vector<std::string>;
using TDelimArray = std::vector<std::string>;

// Reads id3_format_string of section "Nullsoft MPEG Decoder" in WinampDir's winamp.ini; empty when the
// file, the section or the key is missing. The value replaces Id3FormatString as a whole and is
// returned, so a caller works on what it has just read even while another thread reads anew.
std::string ReadId3Format();
std::string Id3FormatString();

std::int32_t CountChar(char c, const std::string& text);
// Non-overlapping occurrences counted from the left; 0 for an empty part.
std::int32_t CountSubstr(const std::string& part, const std::string& text);
// At most n tokens: each "%" with the character after it ("%" alone at the end of the format).
TTokenArray SplitTokens(std::int32_t n, const std::string& format);
// The n - 1 texts between the tokens of a format that begins with a token; the text after the last
// token is none of them.
TDelimArray SplitDelimiters(std::int32_t n, const std::string& format);
// The token's position 1 to 14 in FormatTokens, compared exactly; 0 for any other text.
std::int32_t TokenIndex(const std::string& token);
// The part of the title that belongs to the token at index i (from 0) of the format's tokens. A
// delimiter index beyond those found counts as an empty delimiter; a cut at a delimiter that the title
// lacks leaves nothing.
std::string ExtractField(std::int32_t i, const TTokenArray& tokens, const TDelimArray& delimiters,
                         const std::string& title);

// Title := the title; the format is read anew, and when it is not empty the fields of the tokens it
// holds are split out of the title (of a token that occurs twice, the later one counts). Fields whose
// tokens do not occur keep their values.
void GetTrackInfo(const std::string& title, TTrackInfo& info);

}  // namespace tarvel::plugin
