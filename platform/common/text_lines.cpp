/*
 * Converts between a text and its lines and reads or writes a whole file of them at once, writing
 * every line with a CRLF ending.
 */
#include "tarvel/platform/text_lines.h"

#include "tarvel/platform/files.h"

namespace tarvel::platform {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char c = text[pos];
    if (c != '\r' && c != '\n') {
      ++pos;
      continue;
    }
    lines.push_back(text.substr(start, pos - start));
    // CR, LF and CRLF each end one line, so "a\r\n\nb" gives "a", "" and "b"; a final line ending
    // adds no empty line.
    pos += (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    start = pos;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    // Every line, the last included, gets "\r\n"; no lines give empty text.
    text += "\r\n";
  }
  return text;
}

std::vector<std::string> read_text_lines(const std::string& path, std::error_code& error) {
  return split_lines(read_file(path, error));
}

std::error_code write_text_lines(const std::string& path, const std::vector<std::string>& lines) {
  return write_file_replacing(path, join_lines(lines));
}

}  // namespace tarvel::platform
