// The INI reader on any bytes, and its writer's round trip: what is written reads back as written.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "tarvel/platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = tarvel::fuzz::scratch_file("ini", "fuzz.ini");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  tarvel::fuzz::write_bytes(path, bytes);
  tarvel::platform::IniFile ini(path);
  // A key and a value cut from the input itself, so that the interesting bytes reach the writer.
  const std::size_t cut = bytes.find('\n');
  const std::string key = bytes.substr(0, std::min<std::size_t>(cut, 16));
  const std::string value = cut == std::string::npos ? std::string() : bytes.substr(cut + 1, 64);
  ini.read_string("Config", key, "default");
  ini.read_integer("Config", "ServerPort", 80);
  const std::string section = "Config";
  const bool usable_key = !key.empty() && key.find_first_of("=[];\r\n") == std::string::npos &&
                          key.find_first_not_of(" \t") != std::string::npos && key.front() != ' ' &&
                          key.back() != ' ' && key.front() != '\t' && key.back() != '\t';
  if (!usable_key) return 0;
  ini.write_string(section, key, value);
  ini.write_integer(section, "Number", static_cast<std::int32_t>(size));
  (void)ini.save();  // read back below: a save that failed shows there
  const tarvel::platform::IniFile again(path);
  std::string expected;
  for (char c : value)
    if (c != '\r' && c != '\n') expected += c;  // a line cannot hold a line break
  tarvel::fuzz::check(again.read_string(section, key, "missing") == expected, "a written value reads back");
  tarvel::fuzz::check(again.read_integer(section, "Number", -1) == static_cast<std::int32_t>(size),
                      "a written number reads back");
  return 0;
}
