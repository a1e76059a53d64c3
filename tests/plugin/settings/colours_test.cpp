/*
 * Checks the colour helpers: packing three channels into one value with red in the lowest byte,
 * writing and reading "#RRGGBB" text, picking a black or white caption for a background, and
 * tidying a typed colour before it is stored. Text that goes through HexToColor and then
 * ColorToHex comes back in its canonical upper-case form, so what a user typed is shown back that
 * way.
 */
#include "plugin/settings/colours.h"

#include <gtest/gtest.h>

namespace tarvel::plugin {
namespace {

TEST(Colours, PackRGBPutsRedLowestAndLeavesTheTopByteEmpty) {
  struct Case {
    std::uint8_t red, green, blue;
    ColourValue packed;
  } cases[] = {{0, 0, 0, 0x000000},       {255, 0, 0, 0x0000FF},       {0, 255, 0, 0x00FF00},
               {0, 0, 255, 0xFF0000},     {255, 255, 255, 0xFFFFFF},   {0x12, 0x34, 0x56, 0x563412}};
  for (const Case& c : cases) EXPECT_EQ(PackRGB(c.red, c.green, c.blue), c.packed) << std::hex << c.packed;
}

TEST(Colours, ColorToHexWritesRedGreenBlueInUpperCase) {
  struct Case {
    ColourValue colour;
    const char* text;
  } cases[] = {{0x00FFFFFF, "#FFFFFF"}, {0x000000FF, "#FF0000"}, {0x00FF0000, "#0000FF"},
               {0x00000000, "#000000"}, {0x00FF8000, "#0080FF"}, {0xAB563412, "#123456"}};
  // The top byte plays no part: 0xAB563412 still writes as #123456, with red taken from the lowest
  // byte.
  for (const Case& c : cases) EXPECT_EQ(ColorToHex(c.colour), c.text) << c.text;
}

TEST(Colours, HexToColorReadsWhatFollowsTheFirstHash) {
  struct Case {
    const char* text;
    ColourValue colour;
  } cases[] = {
      {"#FFFFFF", 0xFFFFFF}, {"#ffffff", 0xFFFFFF},  {"0080FF", PackRGB(0, 0x80, 0xFF)},
      {"#fff", PackRGB(0, 0x0F, 0xFF)},               {"#FF0000", 0x0000FF},
      {"#1FF00FF", PackRGB(0xFF, 0x00, 0xFF)},        // digits above the sixth are ignored
      {"#FFFFFFFF", 0xFFFFFF},                         // still 32 bits
      {"colour #00FF00", 0x00FF00},                    // what comes before the "#" is dropped
      {"white", 0},  {"", 0},  {"#", 0},  {"#12G456", 0},  {"#FF ", 0},  {" FF", 0},
      {"#-FF", 0},   {"0x10", 0},  {"#1FFFFFFFF", 0},  // beyond 32 bits
      {"#AB#CD", 0},                                    // only the first "#" is taken off
  };
  // Text is read as RRGGBB and its bytes are swapped into the packed order: "#fff" is 0x000FFF,
  // which gives red 0, green 0x0F and blue 0xFF. Anything that is not wholly hex after the first
  // "#", or that overflows 32 bits, gives 0.
  for (const Case& c : cases) EXPECT_EQ(HexToColor(c.text), c.colour) << '"' << c.text << '"';
}

TEST(Colours, ColoursShowBackAsTheirCanonicalText) {
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {{"#ffffff", "#FFFFFF"}, {"white", "#000000"}, {"#fff", "#000FFF"}, {"0080ff", "#0080FF"}};
  for (const Case& c : cases) EXPECT_EQ(ColorToHex(HexToColor(c.typed)), c.shown) << c.typed;
}

// The numbers in the case comments are weighted sums: red counts twice, green five times and blue
// once. #00CD00 gives 205 × 5 = 1025 and a black caption; #00CC00 gives 1020 and a white one.
TEST(Colours, ContrastColorIsBlackFrom1024On) {
  struct Case {
    const char* colour;
    ColourValue caption;
  } cases[] = {
      {"#FFFFFF", 0x000000},  // 2040
      {"#0000FF", 0xFFFFFF},  // 255
      {"#00FF00", 0x000000},  // 1275
      {"#808080", 0x000000},  // 1024
      {"#7F7F7F", 0xFFFFFF},  // 1016
      {"#FF0000", 0xFFFFFF},  // 510
      {"#000000", 0xFFFFFF},  // 0
      {"#00CD00", 0x000000},  // 1025
      {"#00CC00", 0xFFFFFF},  // 1020
  };
  for (const Case& c : cases) EXPECT_EQ(ContrastColor(HexToColor(c.colour)), c.caption) << c.colour;
}

// A "#" is put in front only when the text has none, so "12#3" stays as it is. The result is then
// cut to seven characters, so "1234567" becomes "#123456".
TEST(NormaliseColour, AddsTheHashAndCutsToSevenCharacters) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"FFFFFF", "#FFFFFF"}, {"00ff00", "#00ff00"}, {"#12345678", "#123456"}, {"#FF00001", "#FF0000"},
      {"12#3", "12#3"},      {"", "#"},             {"#000000", "#000000"},  {"1234567", "#123456"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseColour(c.typed), c.stored) << c.typed;
}

}  // namespace
}  // namespace tarvel::plugin
