#pragma once
// Version texts and the version file's first line.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tarvel::updater {

// A text that cannot become a number, as the run time's conversion reports it.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every decimal digit of the text, in order, read as one decimal number ("1.10" gives 110, "v2.0 beta"
// 20); 0 without digits. Digits worth more than 2147483647 throw EConvertError.
std::int32_t VersionNumber(const std::string& text);

// The version file's first line: up to, not including, the first carriage return or character 26, or
// the whole file; a line feed is part of the line.
std::string version_file_line(const std::string& contents);

}  // namespace tarvel::updater
