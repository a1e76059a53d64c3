#pragma once
// A Windows INI file, read and written the way the Win32 profile API reads it: section and key names
// without regard to case, blanks around names and values ignored, one matching pair of quotes around a
// value removed.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvel::platform {

class IniFile {
 public:
  // Reads the file when it exists; a missing or unreadable file is an empty one.
  explicit IniFile(std::string path);

  std::string read_string(const std::string& section, const std::string& key,
                          const std::string& default_value) const;
  // Decimal with an optional sign, or hexadecimal after "0x"; anything else, or a missing key, gives the
  // default. A value beyond 32 bits is no integer.
  std::int32_t read_integer(const std::string& section, const std::string& key,
                            std::int32_t default_value) const;
  bool has_key(const std::string& section, const std::string& key) const;

  // Changes the key in memory: an existing key keeps its place, a new one goes to the end of its
  // section, a new section to the end of the file. Keys written in turn therefore stay in that order.
  void write_string(const std::string& section, const std::string& key, const std::string& value);
  void write_integer(const std::string& section, const std::string& key, std::int32_t value);

  // Writes the file whole (write_file_replacing). Throws FileError.
  void save() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;
  };
  const Section* find_section(const std::string& name) const;
  const std::string* find_value(const std::string& section, const std::string& key) const;

  std::string path_;
  std::vector<std::string> preamble_;  // lines before the first section, kept as they are
  std::vector<Section> sections_;
};

}  // namespace tarvel::platform
