#pragma once
// Files and folders by Windows path, on both backends; the calls also know the stand-in drives of
// volumes.h. Failures are codes of errors.h: a missing file is file_not_found, a missing folder on the
// way path_not_found, a folder taken for a file access_denied.
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "tarvel/platform/errors.h"

namespace tarvel::platform {

// File attribute bits, with the values Windows gives them.
constexpr std::uint32_t kAttrReadOnly = 0x01;
constexpr std::uint32_t kAttrHidden = 0x02;
constexpr std::uint32_t kAttrSystem = 0x04;
constexpr std::uint32_t kAttrDirectory = 0x10;
constexpr std::uint32_t kAttrArchive = 0x20;
constexpr std::uint32_t kAttrDevice = 0x40;         // no regular file: a pipe, a device or a socket
constexpr std::uint32_t kAttrReparsePoint = 0x400;  // symbolic link or junction

struct FileEntry {
  std::string name;             // the entry's name within its folder
  std::uint32_t attributes = 0; // kAttr... bits
  std::uint64_t size = 0;       // bytes; 0 for folders
  std::uint64_t creation_time = 0;  // 100-nanosecond ticks since 1 January 1601, UTC
  std::uint64_t write_time = 0;     // the same for the last write
};

// True when two names stand for one entry by the letter-case rule of the system's file names: Win32
// ignores the case of the ASCII letters (same_text_ignoring_case); POSIX compares byte for byte, so
// "Song.mp3" and "song.mp3" are two files there.
bool same_file_name(const std::string& a, const std::string& b);

bool file_exists(const std::string& path);       // a file, not a folder
bool directory_exists(const std::string& path);
// The path's last part is a symbolic link or a junction: the entry itself, not where it leads.
bool is_link(const std::string& path);
// One folder level; already_exists when it is there.
[[nodiscard]] std::error_code create_directory(const std::string& path);
[[nodiscard]] std::error_code delete_file(const std::string& path);       // a file, not a folder
[[nodiscard]] std::error_code remove_directory(const std::string& path);  // an empty folder only

// The whole file, or empty text and the code when it cannot be read.
[[nodiscard]] std::string read_file(const std::string& path, std::error_code& error);

// Replaces the file with the bytes: they go to a temporary name in the same folder first and that file
// is renamed over the old one, so a failure never leaves it half written, and leaves no temporary file.
[[nodiscard]] std::error_code write_file_replacing(const std::string& path, const std::string& contents);

// The entries directly in a folder, "." and ".." left out, in the order the system gives them; on
// POSIX, in NTFS's order: by name, ASCII letter case ignored (compare_text_ignoring_case).
// Symbolic links and junctions carry kAttrReparsePoint and describe the link itself; pipes, devices
// and sockets carry kAttrDevice, and so do links to them. A name that holds a "\" (a POSIX name, or one
// that Wine shows from a POSIX folder) is left out: no Windows path can name it. No entries and the code
// when the folder cannot be listed.
[[nodiscard]] std::vector<FileEntry> list_folder(const std::string& folder, std::error_code& error);

}  // namespace tarvel::platform
