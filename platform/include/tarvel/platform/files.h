#pragma once
// Files and folders by Windows path, on both backends.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel::platform {

// File attribute bits, with the values Windows gives them.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::uint32_t kAttrDevice = 0x40;         // no regular file: a pipe, a device or a socket
constexpr std::uint32_t kAttrReparsePoint = 0x400;  // symbolic link or junction

// A failed file operation; what() names the operation and the path.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FileEntry {
  std::string name;             // the entry's name within its folder
  std::uint32_t attributes = 0; // kAttr... bits
  std::uint64_t size = 0;       // bytes; 0 for folders
  std::uint64_t creation_time = 0;  // 100-nanosecond ticks since 1 January 1601, UTC
  std::uint64_t write_time = 0;     // the same for the last write
};

bool file_exists(const std::string& path);       // a file, not a folder
bool directory_exists(const std::string& path);
bool create_directory(const std::string& path);  // one level; false when it fails or exists
bool delete_file(const std::string& path);       // false when it fails (a folder is not a file)
bool remove_directory(const std::string& path);  // an empty folder only

// The whole file, or false when it cannot be read.
bool read_file(const std::string& path, std::string& contents);

// Replaces the file with the bytes: they go to a temporary name in the same folder first and that file
// is renamed over the old one, so a failure never leaves it half written. Throws FileError.
void write_file_replacing(const std::string& path, const std::string& contents);

// The entries directly in a folder, "." and ".." left out, in the order the system gives them.
// Symbolic links and junctions carry kAttrReparsePoint and describe the link itself; pipes, devices
// and sockets carry kAttrDevice.
// Empty when the folder cannot be listed.
std::vector<FileEntry> list_folder(const std::string& folder);

}  // namespace tarvel::platform
