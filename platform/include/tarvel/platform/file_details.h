#pragma once
// Details of one file or folder by Windows path: attributes (the kAttr... bits of files.h), the short
// 8.3 name, times. These calls also know the stand-in drives of volumes.h. Failures are codes of
// errors.h.
#include <cstdint>
#include <string>
#include <system_error>

namespace tarvel::platform {

// The attributes, or 0 and the code when the path cannot be queried (GetFileAttributes).
[[nodiscard]] std::uint32_t file_attributes(const std::string& path, std::error_code& error);

// Sets the attributes (on POSIX only read-only counts: it clears the owner's write permission).
[[nodiscard]] std::error_code set_file_attributes(const std::string& path, std::uint32_t attributes);

// Renames a file over another one, which is replaced when it exists (MoveFileEx with
// MOVEFILE_REPLACE_EXISTING; rename on POSIX). Both must lie on the same drive.
[[nodiscard]] std::error_code move_file_replacing(const std::string& from, const std::string& to);

// What a search for exactly this path finds: the entry's own name (its case as stored), its
// alternate 8.3 name when the system keeps one that differs, attributes and size.
struct FoundEntry {
  std::string name;
  std::string short_name;
  std::uint32_t attributes = 0;
  std::int64_t size = 0;
};
// The entry, or an empty one and the code when nothing is found.
[[nodiscard]] FoundEntry find_entry(const std::string& path, std::error_code& error);

// Last write time in 100-nanosecond ticks since 1 January 1601, UTC; 0 and the code when it cannot
// be read.
[[nodiscard]] std::uint64_t file_write_time(const std::string& path, std::error_code& error);
[[nodiscard]] std::error_code set_file_write_time(const std::string& path, std::uint64_t ticks);
// The size in bytes and the last write time of a file, asked of the file itself in one call.
[[nodiscard]] std::error_code file_size_and_write_time(const std::string& path, std::int64_t& size,
                                                       std::uint64_t& ticks);

// A file time as an MS-DOS date (high 16 bits) and time (low 16 bits) in local time; 0 for a time the
// DOS form cannot hold.
std::uint32_t dos_date_time(std::uint64_t ticks);

}  // namespace tarvel::platform
