#pragma once
// Small helpers of the archiver's tests: files made by the test, whole files read back as bytes, and
// the little-endian fields of an archive read straight from its bytes.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"

namespace tarvel::archiver::test_files {

inline void make_file(const std::string& path, const std::string& contents = "data") {
  std::ofstream(test::native(path), std::ios::binary) << contents;
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(test::native(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::uint32_t u16_at(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at)) | (static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

inline std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
  return u16_at(bytes, at) | (u16_at(bytes, at + 2) << 16);
}

}  // namespace tarvel::archiver::test_files
