#pragma once
// Little-endian fields, lowest byte first, as file formats and records on the wire hold them: stored
// into memory or appended to a byte string (the writer), and loaded back, at a place or one after
// another (the reader). The caller sees to it that the bytes are there.
#include <cstdint>
#include <string>

namespace tarvel::platform {

inline void store_le16(void* at, std::uint16_t value) {
  auto* bytes = static_cast<unsigned char*>(at);
  bytes[0] = static_cast<unsigned char>(value & 0xFF);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void store_le32(void* at, std::uint32_t value) {
  auto* bytes = static_cast<unsigned char*>(at);
  store_le16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
  store_le16(bytes + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void store_le64(void* at, std::uint64_t value) {
  auto* bytes = static_cast<unsigned char*>(at);
  store_le32(bytes, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
  store_le32(bytes + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint16_t load_le16(const void* at) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t load_le32(const void* at) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  return load_le16(bytes) | std::uint32_t{load_le16(bytes + 2)} << 16;
}

inline std::uint64_t load_le64(const void* at) {
  const auto* bytes = static_cast<const unsigned char*>(at);
  return load_le32(bytes) | std::uint64_t{load_le32(bytes + 4)} << 32;
}

inline void append_le16(std::string& bytes, std::uint16_t value) {
  char field[2];
  store_le16(field, value);
  bytes.append(field, sizeof field);
}

inline void append_le32(std::string& bytes, std::uint32_t value) {
  char field[4];
  store_le32(field, value);
  bytes.append(field, sizeof field);
}

inline void append_le64(std::string& bytes, std::uint64_t value) {
  char field[8];
  store_le64(field, value);
  bytes.append(field, sizeof field);
}

// The fields of a record in their order, from its first byte on.
class LittleEndianReader {
 public:
  explicit LittleEndianReader(const void* bytes) : at_(static_cast<const unsigned char*>(bytes)) {}
  std::uint16_t u16() { return take(load_le16(at_), 2); }
  std::uint32_t u32() { return take(load_le32(at_), 4); }
  std::uint64_t u64() { return take(load_le64(at_), 8); }

 private:
  template <typename T>
  T take(T value, int width) {
    at_ += width;
    return value;
  }
  const unsigned char* at_;
};

}  // namespace tarvel::platform
