/*
 * Tells the drive of a path, its type and its free space, and labels volumes. KfDriveFreeSpace
 * picks the measure by drive type: shares and remote drives ask for the bytes free at the root,
 * removable drives for those of the lettered disk, and fixed and CD drives count clusters. Every
 * result is folded to -1 for unknown or capped at kKfMaxInt.
 */
#include "archiver/files/kf_drives.h"

#include <limits>

#include "archiver/files/kf_paths.h"
#include "archiver/runtime/kf_errors.h"
#include "archiver/runtime/kf_file_names.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/system_version.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/volumes.h"

namespace tarvel::archiver {

// A path whose full form has no colon, such as a share, yields 'A'.
char KfDriveLetterOf(const std::string& path) {
  std::string expanded = platform::full_path_name(path);
  return expanded.find(':') != std::string::npos ? expanded[0] : 'A';
}

bool KfIsOnRemovableDrive(const std::string& path) {
  std::string expanded = platform::full_path_name(path);
  std::size_t colon = expanded.find(':');
  if (colon == std::string::npos) return false;
  return platform::drive_type(expanded.substr(0, colon + 1)) == platform::DriveType::removable;
}

// Multiplies bytes per sector, sectors per cluster and free clusters, saturating at the largest
// int64. Example: 512 × 8 × 1000 = 4,096,000.
std::int64_t KfFreeBytesByClusters(const std::string& root) {
  std::error_code error;
  const platform::ClusterSpace space = platform::free_clusters(root, error);
  if (error) return -1;
  constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t cluster = space.bytes_per_sector * space.sectors_per_cluster;
  // Dividing the product back detects a wrapped multiplication.
  if (space.sectors_per_cluster != 0 && cluster / space.sectors_per_cluster != space.bytes_per_sector)
    return static_cast<std::int64_t>(kLargest);
  if (cluster != 0 && space.free_clusters > kLargest / cluster) return static_cast<std::int64_t>(kLargest);
  return static_cast<std::int64_t>(cluster * space.free_clusters);
}

namespace {

std::int64_t free_bytes_or_unknown(const std::string& folder) {
  std::error_code error;
  const std::int64_t free = platform::free_bytes(folder, error);
  return error ? -1 : free;
}

}  // namespace

std::int64_t KfFreeBytesEx(const std::string& path) { return free_bytes_or_unknown(platform::folder_prefix(path)); }

// Asks for the root "X:\" of the path's drive letter.
std::int64_t KfFreeBytesOfDisk(const std::string& path) {
  return free_bytes_or_unknown(std::string(1, KfDriveLetterOf(path)) + ":\\");
}

bool KfHasFreeSpaceEx() {
  std::error_code error;
  const platform::SystemVersion version = platform::system_version(error);
  if (error) return false;
  // On NT from major version 4 on; on 9x unless the low 16 bits of the build are 1000; otherwise
  // false.
  if (version.platform == platform::kPlatformWindowsNt) return version.major >= 4;
  if (version.platform == platform::kPlatformWindows9x) return (version.build & 0xFFFF) != 1000;
  return false;
}

std::int64_t KfDriveFreeSpace(const std::string& path) {
  std::string root = ExtractFileDrive(path);
  std::error_code unknown;  // no current folder: no drive of its own
  if (root.empty()) root = ExtractFileDrive(platform::current_folder(unknown));
  root += "\\";
  // The path itself must pass the classification, even when the root came from the current folder.
  if (KfClassifyPath(path) != 2) return -1;
  std::int64_t free;
  if (is_share_path(path)) {
    // A share without the extended query is treated as having kKfMaxInt bytes free.
    free = KfHasFreeSpaceEx() ? KfFreeBytesEx(root) : kKfMaxInt;
  } else {
    switch (platform::drive_type(root)) {
      case platform::DriveType::removable: free = KfFreeBytesOfDisk(path); break;
      case platform::DriveType::fixed:
      case platform::DriveType::cdrom: free = KfFreeBytesByClusters(root); break;
      case platform::DriveType::remote: free = KfFreeBytesEx(root); break;
      default: free = -1; break;
    }
  }
  if (free == -1) return -1;
  // Any other negative value, or a value above kKfMaxInt, becomes kKfMaxInt, so callers see only
  // -1 or 0 to kKfMaxInt.
  if (free < 0 || free > kKfMaxInt) return kKfMaxInt;
  return free;
}

std::uint32_t KfLabelVolume(const std::string& label, char drive_letter) {
  // At most the first 11 characters of the label are used.
  return static_cast<std::uint32_t>(
      platform::set_volume_label(std::string(1, drive_letter) + ":\\", label.substr(0, 11)).value());
}

std::uint32_t KfLabelSpanDisk(char drive_letter, int number) {
  // The number is written in three digits: 7 gives a label ending in "007".
  return KfLabelVolume(KfFormat("PKBACK# %3.3d", {static_cast<std::int64_t>(number)}), drive_letter);
}

}  // namespace tarvel::archiver
