#pragma once
// Drives by Windows root ("C:", "C:\", "\\server\share\"): their type, free space and volume label,
// and stand-in drives that tests set up, so that removable media and odd drives can be exercised on
// machines that have none. Failures are codes of errors.h.
#include <cstdint>
#include <string>
#include <system_error>

namespace tarvel::platform {

// The drive types, with the values Windows gives them.
enum class DriveType : unsigned {
  unknown = 0,
  no_root_dir = 1,
  removable = 2,
  fixed = 3,
  remote = 4,
  cdrom = 5,
  ramdisk = 6,
};

DriveType drive_type(const std::string& root);

// The cluster geometry of a drive and its free clusters (what GetDiskFreeSpace gives).
struct ClusterSpace {
  std::uint64_t bytes_per_sector = 0;
  std::uint64_t sectors_per_cluster = 0;
  std::uint64_t free_clusters = 0;
};
// Nothing and the code when the query fails.
[[nodiscard]] ClusterSpace free_clusters(const std::string& root, std::error_code& error);

// The bytes free to the calling user on the drive of a folder; 0 and the code when the query fails.
[[nodiscard]] std::int64_t free_bytes(const std::string& folder, std::error_code& error);

// Sets the label of a drive's root.
[[nodiscard]] std::error_code set_volume_label(const std::string& root, const std::string& label);

// The label of a drive's root, empty when it has none; empty and the code when it cannot be read.
[[nodiscard]] std::string volume_label(const std::string& root, std::error_code& error);

// A stand-in drive: its letter stands for a folder that holds the disk's files. The drive reports the
// type given; its free space is the capacity less the bytes of the files in the folder, or unknown (every
// free-space query fails with not_ready) when the capacity is negative. Setting the same letter again with another
// folder is inserting another disk. Only the calls of this layer that take a path know these drives.
struct StandInDrive {
  char letter = 'R';
  std::string folder;  // Windows path of an existing folder
  DriveType type = DriveType::removable;
  std::int64_t capacity = -1;
};
void set_stand_in_drive(const StandInDrive& drive);
void remove_stand_in_drive(char letter);

}  // namespace tarvel::platform
