/*
 * Tests the query index parser and the lookup of an entry by index in either media list.
 */
#include "plugin/pages/query_index.h"

#include <gtest/gtest.h>

#include "plugin/library/media_database.h"

namespace tarvel::plugin {
namespace {

TEST(ListIndex, TheNumberAfterTheFirstEqualsSignOfTheQuery) {
  // Only the first equals sign counts, and the whole rest must be a decimal int32 with an optional
  // sign; trailing text, spaces, hex or overflow give 0.
  const struct {
    const char* query;
    std::int32_t index;
  } cases[] = {
      {"a=5", 5},          {"a=5&x=1", 0},     {"x=1&a=5", 0},    {"a=abc", 0},
      {"a=", 0},           {"", 0},            {"act", 0},        {"v=-3", -3},
      {"p=+7", 7},         {"a=2147483647", 2147483647},          {"a=2147483648", 0},
      {"a=-2147483648", -2147483647 - 1},      {"a=-2147483649", 0}, {"a=99999999999999999999", 0},
      {"a= 5", 0},         {"a=5 ", 0},        {"a=0x10", 0},     {"a=-", 0},
      {"zipl=12", 12},     {"pl=3\r\nx=1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(IndexFromQuery(c.query), c.index) << c.query;
}

TEST(ListIndex, TheEntryOfEitherListOrNoneOutsideIt) {
  const TMediaListsPtr lists = BuildMediaLists({TFilePack::Create("b.m3u", "Z:\\b\\", 1, 0, 100),
                                                TFilePack::Create("a.m3u", "Z:\\a\\", 1, 0, 50)});
  EXPECT_EQ(ListEntry(*lists, false, 0)->Name, "a.m3u");
  // True picks the latest list, newest date first, so b.m3u with 100 leads; false picks the list
  // ordered by name.
  EXPECT_EQ(ListEntry(*lists, true, 0)->Name, "b.m3u");  // newest first
  EXPECT_EQ(ListEntry(*lists, false, 1)->Name, "b.m3u");
  for (std::int32_t outside : {-1, 2, 2147483647}) {
    EXPECT_EQ(ListEntry(*lists, false, outside), nullptr) << outside;
    EXPECT_EQ(ListEntry(*lists, true, outside), nullptr) << outside;
  }
  // Empty lists give nullptr even for index 0.
  EXPECT_EQ(ListEntry(*BuildMediaLists({}), false, 0), nullptr);
}

}  // namespace
}  // namespace tarvel::plugin
