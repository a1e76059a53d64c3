#include "plugin/library/file_mask.h"

#include <gtest/gtest.h>

namespace tarvel::plugin {
namespace {

std::string Repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST(TMask, MatchesWholeNamesByTheMaskRules) {
  const struct {
    std::string mask;
    std::string name;
    bool matches;
  } cases[] = {
      // The masks the plug-in itself uses.
      {"*.m3u", "Best Of.m3u", true},
      {"*.m3u", "LIVE.M3U", true},
      {"*.m3u", "list.m3u.bak", false},
      {"*.m3u", "m3u", false},
      {"*.m3u", ".m3u", true},
      {"*.*", "Track 01.mp3", true},
      {"*.*", "CD.1", true},
      {"*.*", "README", false},
      {"*.*", ".", true},
      // Runs of "*", and "?" after "*".
      {"*", "", true},
      {"*", "anything at all", true},
      {"**", "", true},
      {"a*?", "a", true},
      {"*??x", "x", true},
      {"*??x", "ax", true},
      {"a?", "a", false},
      {"a?", "ab", true},
      {"a?", "abc", false},
      {"?", "", false},
      {"", "", true},
      {"", "a", false},
      // Backtracking resumes a skip step's search one character further on.
      {"*a*b", "xaybzb", true},
      {"*a*b", "xaybz", false},
      {"*ab*ab", "ababab", true},
      {"a*a*a", "aaa", true},
      {"a*a*a", "aa", false},
      // Sets, ranges and negation.
      {"[a-c]*", "Beta", true},
      {"[a-c]*", "CAT", true},
      {"[a-c]*", "delta", false},
      {"[!a-c]*", "delta", true},
      {"[!a-c]*", "beta", false},
      {"[!a]", "", false},
      {"[!a]", "b", true},
      {"[abc]", "", false},
      {"x[0-9]", "x7", true},
      {"x[0-9]", "xa", false},
      {"[a-c-e]", "d", true},  // the second range starts again at the last character, "a"
      {"[z-a]x", "zx", true},  // a range below its start adds nothing, the "z" stays
      {"[z-a]x", "bx", false},
      {"*[x]", "abx", true},
      {"*[!x]", "abx", false},
      {"*[!x]", "abc", true},
      // "-" and "!" outside brackets are ordinary.
      {"a-b!", "A-B!", true},
      {"!*", "!x", true},
      // Only ASCII letters fold.
      {"\xC9*", "\xE9.m3u", false},
      {"\xC9*", "\xC9.m3u", true},
      {"caf\xE9", "CAF\xE9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TMask(c.mask).Matches(c.name), c.matches) << "mask '" << c.mask << "', name '" << c.name << "'";
  }
}

TEST(TMask, InvalidMasksNameTheMaskAndThePosition) {
  const struct {
    std::string mask;
    const char* message;
  } cases[] = {
      {"[a-]", "'[a-]' is an invalid mask at (5)"},  // the "]" closes the range, the set stays open
      {"[]", "'[]' is an invalid mask at (2)"},
      {"[!]", "'[!]' is an invalid mask at (3)"},
      {"x[-a]", "'x[-a]' is an invalid mask at (3)"},
      {"[ab", "'[ab' is an invalid mask at (4)"},
      {"[", "'[' is an invalid mask at (2)"},
      {"*.m3u[", "'*.m3u[' is an invalid mask at (7)"},
      {"[-]", "'[-]' is an invalid mask at (2)"},
  };
  for (const auto& c : cases) {
    try {
      TMask mask(c.mask);
      ADD_FAILURE() << "no error for '" << c.mask << "'";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(TMask, ThirtySkipStepsAreTheLimit) {
  const std::string thirty = Repeat("*x", 30);
  EXPECT_TRUE(TMask(thirty).Matches(Repeat("x", 30)));
  EXPECT_TRUE(TMask(thirty).Matches(Repeat("ax", 30)));
  EXPECT_FALSE(TMask(thirty).Matches("y"));
  EXPECT_TRUE(TMask(thirty + "x").Matches(Repeat("x", 31)));  // a literal without "*" adds no skip step

  const struct {
    std::string mask;
    std::string message;
  } cases[] = {
      {thirty + "*x", "'" + thirty + "*x' is an invalid mask at (62)"},
      {thirty + "*", "'" + thirty + "*' is an invalid mask at (62)"},  // the end of the name is the 31st
      {thirty + "*[ab]", "'" + thirty + "*[ab]' is an invalid mask at (65)"},
  };
  for (const auto& c : cases) {
    try {
      TMask mask(c.mask);
      ADD_FAILURE() << "no error for " << c.mask;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(TMask, BacktrackingWithEverySkipStepInUseStaysWithinItsStack) {
  // Thirty skip steps that each find their place, and a name that fails only after the last of them:
  // all thirty backtracking entries are held at once.
  const std::string places = "0123456789ABCDEFGHIJKLMNOPQRST";
  std::string mask;
  for (char c : places) mask += std::string("*") + c;
  const TMask compiled(mask + "y");
  EXPECT_FALSE(compiled.Matches(places + "x"));
  EXPECT_TRUE(compiled.Matches(places + "y"));
  EXPECT_TRUE(compiled.Matches("-" + places + "Y"));
  EXPECT_FALSE(compiled.Matches(places + "-y"));
}

TEST(TMask, OneMaskServesManyNames) {
  const TMask mask("*.m3u");
  EXPECT_TRUE(mask.Matches("a.m3u"));
  EXPECT_FALSE(mask.Matches("a.mp3"));
  EXPECT_TRUE(mask.Matches("b.M3U"));
}

}  // namespace
}  // namespace tarvel::plugin
