#pragma once
// Bytes of a media database file, written by hand so tests can check the reader against the format.
#include <cstdint>
#include <cstring>
#include <string>

namespace tarvel::plugin::testing {

inline std::string Int32(std::int32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF));
  return bytes;
}

inline std::string Double(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return bytes;
}

// One playlist's record: its path, its time in days since 30 December 1899, its size.
inline std::string Entry(const std::string& path, double date_time, std::int32_t size) {
  return Int32(static_cast<std::int32_t>(path.size())) + path + Double(date_time) + Int32(size);
}

}  // namespace tarvel::plugin::testing
