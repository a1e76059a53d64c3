#pragma once
// A Windows INI file, read and written the way the Win32 profile API reads it: section and key names
// without regard to case, blanks around names and values ignored, one matching pair of quotes around a
// value removed, the first of two equal keys taking effect; lines without "=" and ";" comments ignored.
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarvel::platform {

class IniFile {
 public:
  // Reads the file when it exists; a missing or unreadable file is an empty one.
  explicit IniFile(std::string path);

  std::string read_string(const std::string& section, const std::string& key,
                          const std::string& default_value) const;
  // Decimal with an optional sign, or hexadecimal after "0x" or "0X"; anything else (empty text, "12abc"),
  // or a missing key, gives the default. A value beyond 32 bits is no integer; hexadecimal up to
  // 0xFFFFFFFF gives the 32-bit pattern (0xFFFFFFFF is -1).
  std::int32_t read_integer(const std::string& section, const std::string& key,
                            std::int32_t default_value) const;
  bool has_key(const std::string& section, const std::string& key) const;

  // Changes the key in memory: an existing key keeps its place, a new one goes to the end of its
  // section (after its last key), a new section to the end of the file. Keys written in turn therefore
  // stay in that order. A value that blanks or quotes at its ends would change on reading is written in
  // double quotes; line breaks in it are left out, as a line cannot hold them.
  void write_string(const std::string& section, const std::string& key, const std::string& value);
  void write_integer(const std::string& section, const std::string& key, std::int32_t value);

  // Writes the file whole (write_file_replacing).
  [[nodiscard]] std::error_code save() const;

 private:
  // Every line of the file is kept as it was read, so that saving changes only the keys written.
  struct Line {
    std::string text;
    bool is_key = false;  // a "name=value" line
    std::string key;      // trimmed
    std::string value;    // trimmed, quotes still on
  };
  struct Section {
    std::string name;          // trimmed, as written
    std::string header;        // the "[name]" line
    std::vector<Line> lines;   // up to the next section
  };
  const Section* find_section(const std::string& name) const;
  const Line* find_key(const std::string& section, const std::string& key) const;

  std::string path_;
  std::vector<std::string> preamble_;  // lines before the first section, kept as they are
  std::vector<Section> sections_;
};

}  // namespace tarvel::platform
