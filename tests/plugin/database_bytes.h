#pragma once
// Bytes of a media database file, written field by field, so tests can check the reader against the
// format.
#include <cstdint>
#include <cstring>
#include <string>

#include "tarvel/platform/little_endian.h"

namespace tarvel::plugin::testing {

inline std::string Int32(std::int32_t value) {
  std::string bytes;
  platform::append_le32(bytes, static_cast<std::uint32_t>(value));
  return bytes;
}

inline std::string Double(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  std::string bytes;
  platform::append_le64(bytes, bits);
  return bytes;
}

// One playlist's record: its path, its time in days since 30 December 1899, its size.
inline std::string Entry(const std::string& path, double date_time, std::int32_t size) {
  return Int32(static_cast<std::int32_t>(path.size())) + path + Double(date_time) + Int32(size);
}

}  // namespace tarvel::plugin::testing
