/*
 * Reads an INI file once and keeps each line's text as it was, so that save writes the file back
 * with only the written lines changed. Lines before the first section header are kept apart.
 * Within a section, a line with an equals sign that does not start with a semicolon is split into
 * a trimmed key and value. Sections and keys are found after trimming and without regard to case,
 * the first of duplicates winning. Values are unquoted on reading and quoted on writing, and
 * nothing reaches the disk until save.
 */
#include "tarvel/platform/ini_file.h"

#include <string_view>

#include "tarvel/platform/text.h"
#include "tarvel/platform/text_lines.h"

namespace tarvel::platform {

namespace {

// The C library's white space: a line's carriage return, form feeds and vertical tabs go with blanks.
constexpr std::string_view kBlanks = " \t\n\v\f\r";

bool is_blank(char c) { return kBlanks.find(c) != std::string_view::npos; }


bool is_quote(char c) { return c == '"' || c == '\''; }

// The value as a reader gets it: one pair of equal quotes around it taken off.
std::string unquote(const std::string& value) {
  // Only a matching pair comes off: 'a' reads as a, while a value opening with one kind of quote
  // and closing with the other, or a lone quote character, stays whole.
  if (value.size() >= 2 && is_quote(value.front()) && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The text to write after "=" so that reading it gives the value back.
std::string quote_for_writing(const std::string& value) {
  std::string text;
  for (char c : value)
    if (c != '\r' && c != '\n') text += c;
  bool blank_at_an_end = !text.empty() && (is_blank(text.front()) || is_blank(text.back()));
  bool quoted = text.size() >= 2 && is_quote(text.front()) && text.back() == text.front();
  // Reading trims blanks and strips one pair of quotes, so such values get an outer pair: 'x' is
  // written as "'x'" and read back as 'x'.
  return blank_at_an_end || quoted ? '"' + text + '"' : text;
}

bool parse_integer(const std::string& text, std::int32_t& result) {
  // Text of just 0x has no digits and goes to parse_int32.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint64_t value = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
      const int digit = hex_digit_value(text[i]);
      if (digit < 0) return false;
      value = value * 16 + static_cast<std::uint64_t>(digit);
      // Checked after each digit, so a long run of hex digits is refused before the value can
      // wrap.
      if (value > 0xFFFFFFFFULL) return false;
    }
    // Through uint32, so the whole 32-bit range maps onto int32: 0xFFFFFFFF gives -1.
    result = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return true;
  }
  return parse_int32(text, result);
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::error_code unreadable;  // reads as an empty file
  std::vector<std::string> lines = read_text_lines(path_, unreadable);
  for (std::string& text : lines) {
    std::string content = trim(text, kBlanks);
    std::size_t close = content.rfind(']');
    // As content starts with '[', close is at least 1, so close - 1 cannot wrap; [ net ] gives the
    // name net.
    if (!content.empty() && content[0] == '[' && close != std::string::npos) {
      Section section;
      section.name = trim(content.substr(1, close - 1), kBlanks);
      section.header = std::move(text);
      sections_.push_back(std::move(section));
      continue;
    }
    // Lines before any header are kept only to be written back.
    if (sections_.empty()) {
      preamble_.push_back(std::move(text));
      continue;
    }
    Line line;
    std::size_t equals = content.find('=');
    // An empty line has no equals sign, so content[0] is read only when content has text.
    if (equals != std::string::npos && content[0] != ';') {
      line.is_key = true;
      line.key = trim(content.substr(0, equals), kBlanks);
      line.value = trim(content.substr(equals + 1), kBlanks);
    }
    line.text = std::move(text);
    sections_.back().lines.push_back(std::move(line));
  }
}

const IniFile::Section* IniFile::find_section(const std::string& name) const {
  // Like the profile API, only the first of sections with the same name is read.
  std::string wanted = trim(name, kBlanks);
  for (const Section& section : sections_)
    if (same_text_ignoring_case(section.name, wanted)) return &section;
  return nullptr;
}

const IniFile::Line* IniFile::find_key(const std::string& section, const std::string& key) const {
  const Section* found = find_section(section);
  if (found == nullptr) return nullptr;
  std::string wanted = trim(key, kBlanks);
  for (const Line& line : found->lines)
    if (line.is_key && same_text_ignoring_case(line.key, wanted)) return &line;
  return nullptr;
}

std::string IniFile::read_string(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
  const Line* line = find_key(section, key);
  return line != nullptr ? unquote(line->value) : default_value;
}

std::int32_t IniFile::read_integer(const std::string& section, const std::string& key,
                                   std::int32_t default_value) const {
  const Line* line = find_key(section, key);
  std::int32_t value = 0;
  // A missing key and text that does not parse both give the default.
  return line != nullptr && parse_integer(unquote(line->value), value) ? value : default_value;
}

bool IniFile::has_key(const std::string& section, const std::string& key) const {
  return find_key(section, key) != nullptr;
}

void IniFile::write_string(const std::string& section, const std::string& key, const std::string& value) {
  std::string text = quote_for_writing(value);
  Section* target = const_cast<Section*>(find_section(section));
  if (target == nullptr) {
    Section added;
    added.name = trim(section, kBlanks);
    added.header = "[" + added.name + "]";
    sections_.push_back(std::move(added));
    // A new section has no lines, so the key lookup below finds nothing and the key is added.
    target = &sections_.back();
  }
  Line* existing = const_cast<Line*>(find_key(section, key));
  if (existing != nullptr) {
    // The stored value is the quoted text, like the trimmed raw text the constructor keeps, so
    // reads unquote both the same way.
    existing->value = text;
    // The line is rebuilt as key=value, so its spacing around the equals sign is not kept.
    existing->text = existing->key + "=" + text;
    return;
  }
  Line line;
  line.is_key = true;
  line.key = trim(key, kBlanks);
  line.value = text;
  line.text = line.key + "=" + text;
  // After the section's last key, so that blank lines and comments before the next section stay there.
  std::size_t place = 0;
  // For lines a=1, a blank line and a comment, place becomes 1 and the key goes straight after
  // a=1; in a section with no keys it goes first.
  for (std::size_t i = 0; i < target->lines.size(); ++i)
    if (target->lines[i].is_key) place = i + 1;
  target->lines.insert(target->lines.begin() + static_cast<std::ptrdiff_t>(place), std::move(line));
}

void IniFile::write_integer(const std::string& section, const std::string& key, std::int32_t value) {
  write_string(section, key, std::to_string(value));
}

std::error_code IniFile::save() const {
  // The preamble first, then each header followed by its lines, in the order they were read or
  // added.
  std::vector<std::string> lines = preamble_;
  for (const Section& section : sections_) {
    lines.push_back(section.header);
    for (const Line& line : section.lines) lines.push_back(line.text);
  }
  // The error from writing is returned; what is in memory stays as it is either way.
  return write_text_lines(path_, lines);
}

}  // namespace tarvel::platform
