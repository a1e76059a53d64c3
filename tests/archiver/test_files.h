#pragma once
// Small helpers of the archiver's tests: files made by the test, whole files read back as bytes, and
// the little-endian fields of an archive read straight from its bytes.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tarvel/platform/little_endian.h"
#include "test_support.h"

namespace tarvel::archiver::test_files {

inline void make_file(const std::string& path, const std::string& contents = "data") {
  std::ofstream(test::native(path), std::ios::binary) << contents;
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(test::native(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The field at the place; one that would reach past the bytes throws std::out_of_range.
inline std::uint32_t u16_at(const std::string& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) throw std::out_of_range("no 16-bit field at " + std::to_string(at));
  return platform::load_le16(bytes.data() + at);
}

inline std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  if (at + 4 > bytes.size()) throw std::out_of_range("no 32-bit field at " + std::to_string(at));
  return platform::load_le32(bytes.data() + at);
}

}  // namespace tarvel::archiver::test_files
