#include "plugin/player/track_info.h"

#include <fstream>

#include <gtest/gtest.h>

#include "plugin/settings/settings.h"
#include "test_support.h"

namespace tarvel::plugin {
namespace {

// The player's folder with its winamp.ini, written by each test.
class TrackInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = test::make_scratch_folder("track");
    SetFolders(folder, folder + "Plugins\\Tarvel\\");
  }

  void WriteIni(const std::string& text) { std::ofstream(test::native(folder + "winamp.ini"), std::ios::binary) << text; }
  void WriteFormat(const std::string& format) {
    WriteIni("[Winamp]\r\nplaylist_font=x\r\n[Nullsoft MPEG Decoder]\r\nid3_format_string=" + format + "\r\n");
  }

  std::string folder;
};

TEST(TrackSplit, TokensDelimitersAndCounts) {
  EXPECT_EQ(SplitTokens(3, "%1 - %2 (%3)"), (TTokenArray{"%1", "%2", "%3"}));
  EXPECT_EQ(SplitDelimiters(3, "%1 - %2 (%3)"), (TDelimArray{" - ", " ("}));  // the ")" after the last is none
  EXPECT_EQ(SplitTokens(2, "%1%2"), (TTokenArray{"%1", "%2"}));
  EXPECT_EQ(SplitDelimiters(2, "%1%2"), (TDelimArray{""}));
  // "%%" is one token that fills nothing, so fewer tokens are found than there are "%".
  EXPECT_EQ(SplitTokens(4, "%1 %% %2"), (TTokenArray{"%1", "%%", "%2"}));
  EXPECT_EQ(SplitTokens(2, "%1 - %"), (TTokenArray{"%1", "%"}));
  EXPECT_EQ(SplitTokens(0, "%1 - %2"), TTokenArray{});
  EXPECT_EQ(SplitDelimiters(1, "%1"), TDelimArray{});
  EXPECT_EQ(SplitDelimiters(0, ""), TDelimArray{});

  EXPECT_EQ(CountChar('%', "%1 - %2 (%3)"), 3);
  EXPECT_EQ(CountChar('%', ""), 0);
  EXPECT_EQ(CountSubstr(" - ", "A - B - C"), 2);
  EXPECT_EQ(CountSubstr("aa", "aaaaa"), 2);  // not overlapping, from the left
  EXPECT_EQ(CountSubstr("", "abc"), 0);
  EXPECT_EQ(CountSubstr("x", ""), 0);

  const struct {
    const char* token;
    std::int32_t position;
  } tokens[] = {{"%1", 1}, {"%2", 2}, {"%3", 3}, {"%4", 4}, {"%5", 5}, {"%6", 6}, {"%7", 7}, {"%8", 8},
                {"%9", 9}, {"%a", 10}, {"%b", 11}, {"%c", 12}, {"%d", 13}, {"%e", 14}, {"%A", 0},
                {"%z", 0}, {"%%", 0}, {"%", 0}, {"%0", 0}, {"", 0}};
  for (const auto& t : tokens) EXPECT_EQ(TokenIndex(t.token), t.position) << t.token;
}

TEST_F(TrackInfoTest, TheTitleSplitByTheFormatOfWinampIni) {
  const struct {
    const char* format;
    const char* title;
    const char *artist, *track, *album, *year, *genre, *track_num;
  } cases[] = {
      {"%1 - %2", "Artist - Song", "Artist", "Song", "", "", "", ""},
      // Every field-filling token, and the others holding their places.
      {"%a. %1 - %2 [%3, %4] %6 (%5)", "07. Queen - Bicycle Race [Jazz, 1978] Rock (x)", "Queen", "Bicycle Race",
       "Jazz", "1978", "Rock", "07"},
      {"%1 - %7 - %2", "A - skipped - B", "A", "B", "", "", "", ""},
      {"%1|%8|%9|%b|%c|%d|%e|%2", "a|8|9|b|c|d|e|z", "a", "z", "", "", "", ""},
      // Separators that repeat: the first field ends at the first one, the last starts after the last.
      {"%1 - %2", "A - B - C", "A", "C", "", "", "", ""},
      {"%1 - %2 - %3", "A - B - C - D", "A", "B", "D", "", "", ""},
      {"%1 - %1", "A - B - C", "C", "", "", "", "", ""},  // the later token wins
      {"%1 - %2 [x]", "A - B [x]", "A", "B [x]", "", "", "", ""},
      {"%1%2", "AB", "", "AB", "", "", "", ""},
      {"%2", "Song", "", "", "", "", "", ""},
      {"%7 - %1", "file - Artist", "Artist", "", "", "", "", ""},
      {"%A - %2 - %3", "x - B - C", "", "B", "C", "", "", ""},  // %A is no token of the table
      {"%1 - %z - %3", "A - B - C", "A", "", "C", "", "", ""},
      // Missing fields: a title that lacks a delimiter leaves the parts that need it empty.
      {"%1 - %2", "Just a title", "", "", "", "", "", ""},
      {"%1 - %2 - %3", "A - B", "A", "", "B", "", "", ""},
      {"%1 - %2", "", "", "", "", "", "", ""},
      {"%1 %% %2", "A %% B", "A", "B", "", "", "", ""},
  };
  for (const auto& c : cases) {
    WriteFormat(c.format);
    TTrackInfo info;
    GetTrackInfo(c.title, info);
    const std::string label = std::string(c.format) + " / " + c.title;
    EXPECT_TRUE(info.HasFormat) << label;
    EXPECT_EQ(info.Title, c.title) << label;
    EXPECT_EQ(info.Artist, c.artist) << label;
    EXPECT_EQ(info.Track, c.track) << label;
    EXPECT_EQ(info.Album, c.album) << label;
    EXPECT_EQ(info.Year, c.year) << label;
    EXPECT_EQ(info.Genre, c.genre) << label;
    EXPECT_EQ(info.TrackNum, c.track_num) << label;
  }
}

TEST_F(TrackInfoTest, AnEmptyOrMissingFormatFillsOnlyTheTitle) {
  const std::string inis[] = {
      "",                                                         // no file at all
      "[Winamp]\r\nid3_format_string=%1 - %2\r\n",                // another section
      "[Nullsoft MPEG Decoder]\r\nother=%1 - %2\r\n",             // no key
      "[Nullsoft MPEG Decoder]\r\nid3_format_string=\r\n",        // an empty format
  };
  for (const std::string& ini : inis) {
    if (!ini.empty()) WriteIni(ini);
    TTrackInfo info;
    info.Artist = "kept";
    GetTrackInfo("Artist - Song", info);
    EXPECT_FALSE(info.HasFormat) << ini;
    EXPECT_EQ(info.Title, "Artist - Song");
    EXPECT_EQ(info.Artist, "kept") << "a field without its token keeps its value";
    EXPECT_EQ(info.Track, "");
    EXPECT_EQ(Id3FormatString(), "");
  }
}

TEST_F(TrackInfoTest, TheFormatIsReadAnewForEveryTitle) {
  WriteFormat("%1 - %2");
  EXPECT_EQ(ReadId3Format(), "%1 - %2");
  TTrackInfo first;
  GetTrackInfo("A - B", first);
  EXPECT_EQ(first.Artist, "A");

  WriteFormat("%2 - %1");
  TTrackInfo second;
  GetTrackInfo("A - B", second);
  EXPECT_EQ(second.Artist, "B");
  EXPECT_EQ(second.Track, "A");
  EXPECT_EQ(Id3FormatString(), "%2 - %1");
}

}  // namespace
}  // namespace tarvel::plugin
