/*
 * Checks IniFile against how the Windows private profile API behaves. Each test writes a settings
 * file into its scratch folder, opens it with IniFile, and compares read_string, read_integer,
 * has_key or the saved bytes with what is expected. The kHandWritten text and its
 * kHandWrittenCases table feed both the portable read test and, on Windows, a direct comparison
 * with GetPrivateProfileStringA and GetPrivateProfileIntA.
 */
#include "tarvel/platform/ini_file.h"

#include <gtest/gtest.h>

#include "tarvel/platform/files.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvel::platform {
namespace {

// Odd but valid spelling of everything the profile API accepts.
const char kHandWritten[] =
    "; settings written by hand\r\n"
    "orphan=before any section\r\n"
    "[General]\r\n"
    "Name=plain\r\n"
    "  \tSpaced Key  \t=   spaced value \t \r\n"
    "double=\"  inside blanks  \"\r\n"
    "single='single quoted'\r\n"
    "mixed=\"not a pair'\r\n"
    "inner=\"a\"b\"\r\n"
    "lone=\"\r\n"
    "emptyquotes=\"\"\r\n"
    "empty=\r\n"
    "equals=a=b=c\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "a line without an equals sign\r\n"
    "; hidden=comment\r\n"
    "\r\n"
    "  [ Other Section ]  \n"
    "port=80\n"
    "negative = -12\n"
    "hex=0x1F\n"
    "bad=12abc\n"
    "[general]\r"
    "late=in a second section of the same name\r"
    "Name=not this one\r";

struct ReadCase {
  const char* section;
  const char* key;
  const char* expected;  // nullptr: the key is missing
};

// Section and key lookups ignore case and surrounding blanks. A value inside one matching pair of
// double or single quotes loses that pair, so "a"b" gives a"b and "" gives an empty value, while a
// mismatched pair or a lone quote stays as written. Of dup and DUP the first wins, and late is
// missing because only the first [General] section is searched, not the later [general].
const ReadCase kHandWrittenCases[] = {
    {"General", "Name", "plain"},
    {"GENERAL", "name", "plain"},
    {" General ", " Name ", "plain"},
    {"general", "spaced key", "spaced value"},
    {"General", "double", "  inside blanks  "},
    {"General", "single", "single quoted"},
    {"General", "mixed", "\"not a pair'"},
    {"General", "inner", "a\"b"},
    {"General", "lone", "\""},
    {"General", "emptyquotes", ""},
    {"General", "empty", ""},
    {"General", "equals", "a=b=c"},
    {"General", "dup", "first"},
    {"Other Section", "port", "80"},
    {"other section", "NEGATIVE", "-12"},
    {"Other Section", "hex", "0x1F"},
    {"Other Section", "bad", "12abc"},
    {"General", "late", nullptr},
    {"General", "missing", nullptr},
    {"Missing", "Name", nullptr},
};

class IniFileTest : public testing::Test {
 protected:
  std::string folder_ = test::make_scratch_folder("ini");
  std::string path_ = folder_ + "settings.ini";

  // A read error is a non-fatal failure, and the text is returned anyway so the caller's
  // comparison still runs.
  std::string contents() {
    std::error_code error;
    std::string text = read_file(path_, error);
    EXPECT_FALSE(error) << error.message();
    return text;
  }
};

TEST_F(IniFileTest, ReadsLikeTheProfileApi) {
  (void)write_file_replacing(path_, kHandWritten);
  IniFile ini(path_);
  for (const ReadCase& c : kHandWrittenCases) {
    std::string where = std::string(c.section) + "/" + c.key;
    EXPECT_EQ(ini.read_string(c.section, c.key, "<none>"), c.expected ? c.expected : "<none>") << where;
    EXPECT_EQ(ini.has_key(c.section, c.key), c.expected != nullptr) << where;
  }
  // A line with no equals sign and a commented-out assignment define no key, even when looked up
  // by their literal text.
  EXPECT_FALSE(ini.has_key("General", "a line without an equals sign"));
  EXPECT_FALSE(ini.has_key("General", "; hidden"));
}

TEST_F(IniFileTest, ReadsIntegersOnlyWhenTheWholeValueIsOne) {
  struct Case {
    const char* value;
    std::int32_t expected;  // kDefault: no integer
  };
  constexpr std::int32_t kDefault = -999;
  // Blanks and one pair of quotes are trimmed before parsing. Decimal values must fit int32, while
  // hex takes any 32-bit pattern, so 0xFFFFFFFF reads -1. Trailing junk, fractions, a bare sign or
  // prefix, signed hex and inner blanks all give kDefault.
  const Case cases[] = {
      {"42", 42},
      {"-17", -17},
      {"+5", 5},
      {"007", 7},
      {"  8  ", 8},
      {"'9'", 9},
      {"0x1F", 31},
      {"0XfF", 255},
      {"0x7FFFFFFF", 2147483647},
      {"0xFFFFFFFF", -1},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", kDefault},
      {"-2147483649", kDefault},
      {"99999999999999999999", kDefault},
      {"0x100000000", kDefault},
      {"12abc", kDefault},
      {"1.5", kDefault},
      {"abc", kDefault},
      {"", kDefault},
      {"-", kDefault},
      {"0x", kDefault},
      {"0xG1", kDefault},
      {"-0x10", kDefault},
      {"1 2", kDefault},
  };
  std::string text = "[n]\r\n";
  // Case i is stored under key k<i>, so each read pairs with its case by index, and a failure
  // prints the raw value.
  for (std::size_t i = 0; i < std::size(cases); ++i) text += "k" + std::to_string(i) + "=" + cases[i].value + "\r\n";
  (void)write_file_replacing(path_, text);
  IniFile ini(path_);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.read_integer("n", "k" + std::to_string(i), kDefault), cases[i].expected) << cases[i].value;
  EXPECT_EQ(ini.read_integer("n", "missing", 3), 3);
}

// A missing file loads as empty without error. save then creates it with the header first, the
// keys in write order and CRLF line ends.
TEST_F(IniFileTest, MissingFileIsEmptyAndSaveCreatesIt) {
  IniFile ini(path_);
  EXPECT_EQ(ini.read_string("a", "b", "default"), "default");
  EXPECT_EQ(ini.read_integer("a", "b", 7), 7);
  EXPECT_FALSE(ini.has_key("a", "b"));
  ini.write_integer("Main", "Port", 8080);
  ini.write_string("Main", "Title", "Tarvel");
  (void)ini.save();
  EXPECT_EQ(contents(), "[Main]\r\nPort=8080\r\nTitle=Tarvel\r\n");
}

TEST_F(IniFileTest, WritingKeepsEverythingElseAsItWas) {
  (void)write_file_replacing(path_,
                       "; top comment\n"
                       "[First]\n"
                       "  Keep = me  \n"
                       "Change=old\n"
                       "; about the second\n"
                       "\n"
                       "[Second]\n"
                       "x=1\n"
                       "# not a key\n");
  IniFile ini(path_);
  // Writes find sections and keys ignoring case. The replaced line keeps its stored spelling
  // Change, and a new key goes right after the section's last key line, ahead of any trailing
  // comment or blank line. An unknown section is appended at the end.
  ini.write_string("first", "CHANGE", "new");
  ini.write_string("FIRST", "Added", "a");
  ini.write_integer("Second", "y", -2);
  ini.write_string("Third", "z", "3");
  ini.write_string("Third", "w", "4");
  (void)ini.save();
  // Untouched lines, including the padded Keep line and both comment styles, come back unchanged
  // except that LF becomes CRLF.
  EXPECT_EQ(contents(),
            "; top comment\r\n"
            "[First]\r\n"
            "  Keep = me  \r\n"
            "Change=new\r\n"
            "Added=a\r\n"
            "; about the second\r\n"
            "\r\n"
            "[Second]\r\n"
            "x=1\r\n"
            "y=-2\r\n"
            "# not a key\r\n"
            "[Third]\r\n"
            "z=3\r\n"
            "w=4\r\n");
  IniFile again(path_);
  EXPECT_EQ(again.read_string("First", "Keep", ""), "me");
  EXPECT_EQ(again.read_string("First", "Change", ""), "new");
  EXPECT_EQ(again.read_integer("Second", "y", 0), -2);
}

TEST_F(IniFileTest, WrittenValuesReadBackTheSame) {
  struct Case {
    const char* key;
    std::string written;
    std::string read;
  };
  // Padding and quotes survive both in memory and after save and reload, even though reading trims
  // and unquotes hand-written values. CR and LF are dropped, so "two=2" never becomes a line of
  // its own.
  const Case cases[] = {
      {"plain", "text", "text"},
      {"blanks", "  padded  ", "  padded  "},
      {"double", "\"quoted\"", "\"quoted\""},
      {"single", "'quoted'", "'quoted'"},
      {"one quote", "\"", "\""},
      {"inner", "a \"b\" c", "a \"b\" c"},
      {"empty", "", ""},
      {"equals", "a=b", "a=b"},
      {"line break", "one\r\ntwo=2", "onetwo=2"},
  };
  IniFile ini(path_);
  for (const Case& c : cases) ini.write_string("Values", c.key, c.written);
  for (const Case& c : cases) EXPECT_EQ(ini.read_string("Values", c.key, "<none>"), c.read) << c.key;
  (void)ini.save();
  IniFile again(path_);
  for (const Case& c : cases) EXPECT_EQ(again.read_string("Values", c.key, "<none>"), c.read) << c.key;
  EXPECT_FALSE(again.has_key("Values", "two"));
}

TEST_F(IniFileTest, SaveGivesTheCodeOfTheFailedWrite) {
  // The backslash path names a folder that does not exist. save must report path_not_found and
  // must not create the folder.
  IniFile ini(folder_ + "missing\\settings.ini");
  ini.write_string("a", "b", "c");
  EXPECT_EQ(ini.save(), make_error_code(SystemError::path_not_found));
  EXPECT_FALSE(directory_exists(folder_ + "missing"));
}

#ifdef _WIN32
std::string profile_string(const std::string& path, const char* section, const char* key) {
  std::string buffer(4096, '\0');
  DWORD length = GetPrivateProfileStringA(section, key, "<none>", buffer.data(), static_cast<DWORD>(buffer.size()),
                                          path.c_str());
  buffer.resize(length);
  return buffer;
}

TEST_F(IniFileTest, ProfileApiReadsWhatIniFileWrites) {
  struct Case {
    const char* section;
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {"General", "Name", "Tarvel"},
      {"General", "Blanks", "  with blanks  "},
      {"General", "Quoted", "\"in quotes\""},
      {"General", "Single", "'single'"},
      {"General", "Empty", ""},
      {"General", "Path", "C:\\Program Files\\Tarvel\\"},
      {"Server", "Port", "8080"},
      {"Server", "Negative", "-42"},
      {"Server", "Equals", "a=b"},
  };
  IniFile ini(path_);
  for (const Case& c : cases) ini.write_string(c.section, c.key, c.value);
  (void)ini.save();
  IniFile again(path_);
  for (const Case& c : cases) {
    EXPECT_EQ(profile_string(path_, c.section, c.key), c.value) << c.key;
    EXPECT_EQ(again.read_string(c.section, c.key, "<none>"), c.value) << c.key;
  }
  EXPECT_EQ(GetPrivateProfileIntA("server", "port", -1, path_.c_str()), 8080u);
  // GetPrivateProfileIntA returns an unsigned value, so -42 comes back as its two's-complement
  // pattern and the cast restores it. The differently cased names show that the API ignores case.
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("SERVER", "NEGATIVE", -1, path_.c_str())), -42);
}

TEST_F(IniFileTest, IniFileReadsAHandWrittenFileLikeTheProfileApi) {
  (void)write_file_replacing(path_, kHandWritten);
  IniFile ini(path_);
  for (const ReadCase& c : kHandWrittenCases)
    EXPECT_EQ(ini.read_string(c.section, c.key, "<none>"), profile_string(path_, c.section, c.key))
        << c.section << "/" << c.key;
  struct IntCase {
    const char* section;
    const char* key;
  };
  const IntCase integers[] = {{"Other Section", "port"}, {"other section", "negative"}, {"General", "missing"}};
  for (const IntCase& c : integers)
    EXPECT_EQ(ini.read_integer(c.section, c.key, 5),
              static_cast<std::int32_t>(GetPrivateProfileIntA(c.section, c.key, 5, path_.c_str())))
        << c.key;
}

TEST_F(IniFileTest, IniFileReadsWhatTheProfileApiWrites) {
  // The last write names Main/Title in lower case and replaces the existing entry instead of
  // adding one; IniFile must read the replacement.
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Title", "Tarvel web", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Main", "Port", "81", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("Other", "Key", "value", path_.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringA("main", "title", "changed", path_.c_str()));
  IniFile ini(path_);
  EXPECT_EQ(ini.read_string("Main", "Title", ""), "changed");
  EXPECT_EQ(ini.read_integer("Main", "Port", 0), 81);
  EXPECT_EQ(ini.read_string("Other", "Key", ""), "value");
}
#endif

}  // namespace
}  // namespace tarvel::platform
