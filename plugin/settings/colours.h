#pragma once
// Colour values (0x00BBGGRR, as drawing calls take them) and colour texts ("#RRGGBB", as pages use them).
#include <cstdint>
#include <string>

#include "tarvel/platform/dialog.h"

namespace tarvel::plugin {

using platform::ColourValue;

ColourValue PackRGB(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// "#" and red, green, blue as two upper-case hexadecimal digits each; the top byte is ignored.
std::string ColorToHex(ColourValue colour);

// The text after its first "#" (or the whole text) read as hexadecimal RRGGBB; digits above the sixth
// from the right are ignored. Black when the text is no hexadecimal number of 32 bits.
ColourValue HexToColor(const std::string& text);

// Black or white, whichever reads better on the colour.
ColourValue ContrastColor(ColourValue colour);

// A colour text as the settings file stores it: "#" put in front when the text holds none, then cut
// to its first 7 characters.
std::string NormaliseColour(const std::string& colour);

}  // namespace tarvel::plugin
