/*
 * Splits a player title into tag fields by the ID3 format string in winamp.ini: the format is cut
 * into its %-tokens and the literal delimiters between them, each token's index in FormatTokens
 * picks a field, and that field is the title text between the delimiters around the token's place.
 * The last format read is also kept under a mutex for Id3FormatString.
 */
#include "plugin/player/track_info.h"

#include <mutex>

#include "plugin/settings/settings.h"
#include "tarvel/platform/ini_file.h"

namespace tarvel::plugin {

// TokenIndex gives a token its index here plus one, so "%1" is 1 and "%a" is 10, the numbers
// FieldOfPosition switches on.
const char* const FormatTokens[14] = {"%1", "%2", "%3", "%4", "%5", "%6", "%7",
                                      "%8", "%9", "%a", "%b", "%c", "%d", "%e"};

namespace {

std::mutex format_lock;
std::string id3_format;

// The fields that a token position fills; the other positions hold their place and fill nothing.
std::string* FieldOfPosition(std::int32_t position, TTrackInfo& info) {
  switch (position) {
    case 1: return &info.Artist;
    case 2: return &info.Track;
    case 3: return &info.Album;
    case 4: return &info.Year;
    case 6: return &info.Genre;
    case 10: return &info.TrackNum;
    default: return nullptr;
  }
}

const std::string& Delimiter(const TDelimArray& delimiters, std::int32_t index) {
  static const std::string kNone;
  // An index past the delimiters found gives the empty string, which makes TextBefore give an
  // empty field.
  return index >= 0 && static_cast<std::size_t>(index) < delimiters.size() ? delimiters[index] : kNone;
}

// Empty when the delimiter is empty or the text lacks it.
std::string TextBefore(const std::string& text, const std::string& delimiter) {
  if (delimiter.empty()) return {};
  const std::size_t at = text.find(delimiter);
  return at == std::string::npos ? std::string() : text.substr(0, at);
}

// The text after the first occurrence; the whole text for an empty delimiter, nothing when it lacks it.
std::string TextAfter(const std::string& text, const std::string& delimiter) {
  const std::size_t at = text.find(delimiter);
  return at == std::string::npos ? std::string() : text.substr(at + delimiter.size());
}

}  // namespace

std::string ReadId3Format() {
  const platform::IniFile ini(WinampDir() + "winamp.ini");
  std::string format = ini.read_string("Nullsoft MPEG Decoder", "id3_format_string", "");
  std::lock_guard<std::mutex> hold(format_lock);
  id3_format = format;
  return format;
}

std::string Id3FormatString() {
  std::lock_guard<std::mutex> hold(format_lock);
  return id3_format;
}

std::int32_t CountChar(char c, const std::string& text) {
  std::int32_t count = 0;
  for (char each : text)
    if (each == c) ++count;
  return count;
}

std::int32_t CountSubstr(const std::string& part, const std::string& text) {
  if (part.empty()) return 0;
  std::int32_t count = 0;
  // Matches do not overlap: the search resumes after each one, so "aa" is counted once in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TTokenArray SplitTokens(std::int32_t n, const std::string& format) {
  TTokenArray tokens;
  std::string rest = format;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::size_t at = rest.find('%');
    if (at == std::string::npos) break;
    tokens.push_back(rest.substr(at, 2));
    // Erases through the token, so "%1 - %2" leaves " - %2" after one pass; a lone "%" at the end
    // makes a one-character token.
    rest.erase(0, at + tokens.back().size());
  }
  return tokens;
}

TDelimArray SplitDelimiters(std::int32_t n, const std::string& format) {
  TDelimArray delimiters;
  std::string rest = format;
  // For "%1 - %2 [%3]" this gathers " - " and " ["; text after the last token is not kept as a
  // delimiter.
  for (std::int32_t i = 0; i < n - 1; ++i) {
    std::size_t at = rest.find('%');
    if (at == 0) {
      rest.erase(0, 2);  // the token
      at = rest.find('%');
    }
    if (at == std::string::npos) continue;
    delimiters.push_back(rest.substr(0, at));
    rest.erase(0, at);
  }
  return delimiters;
}

std::int32_t TokenIndex(const std::string& token) {
  for (std::int32_t i = 0; i < 14; ++i)
    if (token == FormatTokens[i]) return i + 1;
  return 0;
}

std::string ExtractField(std::int32_t i, const TTokenArray& tokens, const TDelimArray& delimiters,
                         const std::string& title) {
  // With "%1 - %2" and "Artist - Song", field 0 is "Artist".
  if (i == 0) return TextBefore(title, Delimiter(delimiters, 0));

  if (static_cast<std::size_t>(i) + 1 == tokens.size()) {
    // The last field starts after the last occurrence of its delimiter, so a separator that the last
    // part itself holds does not cut it, and takes any text that the format has after its last token.
    const std::string& delimiter = Delimiter(delimiters, i - 1);
    if (delimiter.empty()) return title;
    // With "%1 - %2" and "A - B - C", " - " occurs twice and two cuts leave "C"; a title lacking
    // the delimiter gives an empty field.
    const std::int32_t count = CountSubstr(delimiter, title);
    std::string field = count == 0 ? std::string() : title;
    for (std::int32_t cut = 0; cut < count; ++cut) field = TextAfter(field, delimiter);
    return field;
  }

  std::string rest = title;
  // With "%1 - %2 - %3" and "A - B - C", dropping through " - " leaves "B - C", and the text
  // before the next " - " is "B".
  for (std::int32_t j = 0; j < i; ++j) rest = TextAfter(rest, Delimiter(delimiters, j));
  return TextBefore(rest, Delimiter(delimiters, i));
}

void GetTrackInfo(const std::string& title, TTrackInfo& info) {
  info.Title = title;
  // The format is read afresh from winamp.ini for every title.
  const std::string format = ReadId3Format();
  info.HasFormat = !format.empty();
  if (!info.HasFormat) return;

  const std::int32_t n = CountChar('%', format);
  const TTokenArray tokens = SplitTokens(n, format);
  const TDelimArray delimiters = SplitDelimiters(n, format);
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (std::string* field = FieldOfPosition(TokenIndex(tokens[i]), info))
      *field = ExtractField(static_cast<std::int32_t>(i), tokens, delimiters, title);
}

}  // namespace tarvel::plugin
