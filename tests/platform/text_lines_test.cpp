/*
 * Tests that split_lines takes CR LF, a lone LF and a lone CR each as one break. It also checks
 * that join_lines ends every line with CR LF, and that write_text_lines and read_text_lines give a
 * list back unchanged through a file in that form.
 */
#include "tarvel/platform/text_lines.h"

#include <gtest/gtest.h>

#include "tarvel/platform/files.h"
#include "test_support.h"

namespace tarvel::platform {
namespace {

struct SplitCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

TEST(SplitLines, KnowsEveryLineBreak) {
  // A break at the very end adds no empty line, so "\r\n" alone is one empty line and empty text
  // is no line at all. A CR pairs only with an LF right after it, so LF then CR counts as two
  // breaks.
  const SplitCase cases[] = {
      {"crlf", "a\r\nb\r\nc", {"a", "b", "c"}},
      {"lf", "a\nb\nc", {"a", "b", "c"}},
      {"cr", "a\rb\rc", {"a", "b", "c"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"final break", "a\r\nb\r\n", {"a", "b"}},
      {"final lone cr", "a\r", {"a"}},
      {"empty lines kept", "a\r\n\r\n\nb", {"a", "", "", "b"}},
      {"cr then crlf", "a\r\r\nb", {"a", "", "b"}},
      {"lf cr is two breaks", "a\n\rb", {"a", "", "b"}},
      {"only a break", "\r\n", {""}},
      {"empty", "", {}},
      {"no break", "single", {"single"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.name;
}

TEST(JoinLines, EndsEveryLineWithCrLf) {
  EXPECT_EQ(join_lines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(join_lines({}), "");
}

TEST(TextLines, WriteThenReadGivesTheSameLines) {
  std::string folder = test::make_scratch_folder("lines");
  std::vector<std::string> lines = {"first", "", "third with\ttab"};
  // write_text_lines returns an error code that is empty on success.
  ASSERT_FALSE(write_text_lines(folder + "list.txt", lines));
  std::error_code error;
  EXPECT_EQ(read_file(folder + "list.txt", error), "first\r\n\r\nthird with\ttab\r\n");
  EXPECT_FALSE(error);
  EXPECT_EQ(read_text_lines(folder + "list.txt", error), lines);
  EXPECT_FALSE(error);
}

TEST(TextLines, MissingFilesAndFoldersCannotBeReadOrWritten) {
  std::string folder = test::make_scratch_folder("lines");
  std::error_code error;
  EXPECT_TRUE(read_text_lines(folder + "none.txt", error).empty());
  EXPECT_EQ(error, make_error_code(SystemError::file_not_found));
  // Writing into a missing folder gives path_not_found, while reading a missing file gives
  // file_not_found and no lines.
  EXPECT_EQ(write_text_lines(folder + "none\\list.txt", {"x"}), make_error_code(SystemError::path_not_found));
}

}  // namespace
}  // namespace tarvel::platform
