/*
 * Turns a version text into one number made of its digits, and takes the version file's first
 * line.
 */
#include "updater/version_number.h"

#include "tarvel/platform/text.h"

namespace tarvel::updater {

std::int32_t VersionNumber(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.empty()) return 0;
  std::int64_t value = 0;
  for (char digit : digits) {
    value = value * 10 + (digit - '0');
    // Checked in 64 bits after each digit: 2147483647 passes, while 2147483648 throws at its last
    // digit.
    if (value > INT32_MAX)
      throw EConvertError("'" + platform::cut_with_ellipsis(digits, platform::kQuotedValueLimit) +
                          "' is not a valid integer value");
  }
  return static_cast<std::int32_t>(value);
}

std::string version_file_line(const std::string& contents) {
  return contents.substr(0, contents.find_first_of(std::string("\r\x1a", 2)));
}

}  // namespace tarvel::updater
