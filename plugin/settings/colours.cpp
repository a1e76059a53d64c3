/*
 * Converts between packed colour values, which keep red in the lowest byte, and "#RRGGBB" texts;
 * HexToColor reads back what ColorToHex writes.
 */
#include "plugin/settings/colours.h"

#include "tarvel/platform/text.h"

namespace tarvel::plugin {
ColourValue PackRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return ColourValue{red} | ColourValue{green} << 8 | ColourValue{blue} << 16;
}

std::string ColorToHex(ColourValue colour) {
  std::string text = "#";
  // Red, green and blue are taken from the low byte up, so PackRGB(0x12, 0x34, 0x56), which is
  // 0x563412, gives "#123456".
  for (int shift : {0, 8, 16}) {
    const unsigned byte = (colour >> shift) & 0xFF;
    text += platform::hex_digit(byte >> 4);
    text += platform::hex_digit(byte);
  }
  return text;
}

ColourValue HexToColor(const std::string& text) {
  std::size_t hash = text.find('#');
  std::string digits = hash == std::string::npos ? text : text.substr(hash + 1);
  if (digits.empty()) return 0;
  std::uint64_t number = 0;
  for (char c : digits) {
    const int digit = platform::hex_digit_value(c);
    if (digit < 0) return 0;
    number = number << 4 | static_cast<unsigned>(digit);
    // The number is checked after each digit in 64 bits, so a ninth significant digit, as in
    // "123456789", gives black rather than a wrapped value.
    if (number > 0xFFFFFFFFu) return 0;
  }
  return PackRGB(static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 8),
                 static_cast<std::uint8_t>(number));
}

ColourValue ContrastColor(ColourValue colour) {
  unsigned red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  // The weights 2, 5 and 1 sum to 8, and 1024 is 8 × 128: pure green scores 1275 and gets black,
  // pure red scores 510 and gets white.
  return 2 * red + 5 * green + blue >= 1024 ? 0x000000 : 0xFFFFFF;
}

std::string NormaliseColour(const std::string& colour) {
  std::string result = colour;
  if (result.find('#') == std::string::npos) result.insert(0, "#");
  if (result.size() > 7) result.resize(7);
  return result;
}

}  // namespace tarvel::plugin
