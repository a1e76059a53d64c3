#pragma once
// Details of one file or folder by Windows path: attributes (the kAttr... bits of files.h), the short
// 8.3 name, times. These calls also know the stand-in drives of volumes.h.
#include <cstdint>
#include <string>

namespace tarvel::platform {

// The attributes; -1 when the path cannot be queried (GetFileAttributes).
std::int64_t file_attributes(const std::string& path);

// Creates one folder level. 0, or the system's error code.
std::uint32_t create_folder(const std::string& path);

// Sets the attributes (on POSIX only read-only counts: it clears the owner's write permission).
// 0, or the system's error code.
std::uint32_t set_file_attributes(const std::string& path, std::uint32_t attributes);

// Renames a file over another one, which is replaced when it exists (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING; rename on POSIX). Both must lie on the same drive. 0, or the system's
// error code.
std::uint32_t move_file_replacing(const std::string& from, const std::string& to);

// What a search for exactly this path finds: the entry's own name (its case as stored), its
// alternate 8.3 name when the system keeps one that differs, attributes and size.
struct FoundEntry {
  std::string name;
  std::string short_name;
  std::uint32_t attributes = 0;
  std::int64_t size = 0;
};
bool find_entry(const std::string& path, FoundEntry& entry);

// Last write time in 100-nanosecond ticks since 1 January 1601, UTC.
bool file_write_time(const std::string& path, std::uint64_t& ticks);
bool set_file_write_time(const std::string& path, std::uint64_t ticks);
// The size in bytes and the last write time of a file, asked of the file itself in one call.
bool file_size_and_write_time(const std::string& path, std::int64_t& size, std::uint64_t& ticks);

// A file time as an MS-DOS date (high 16 bits) and time (low 16 bits) in local time; 0 for a time the
// DOS form cannot hold.
std::uint32_t dos_date_time(std::uint64_t ticks);

}  // namespace tarvel::platform
