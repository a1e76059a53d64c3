#include "tarvel/platform/volumes.h"

#include "stand_in_drives.h"

namespace tarvel::platform {

DriveType drive_type(const std::string& root) {
  StandInDrive drive;
  if (detail::stand_in_drive_of(root, drive)) return drive.type;
  return detail::system_drive_type(root);
}

bool free_clusters(const std::string& root, ClusterSpace& space) {
  StandInDrive drive;
  if (!detail::stand_in_drive_of(root, drive)) return detail::system_free_clusters(root, space);
  std::int64_t free = detail::stand_in_free_bytes(drive);
  if (free < 0) return false;
  // One byte a cluster keeps the count exact whatever the capacity.
  space.bytes_per_sector = 1;
  space.sectors_per_cluster = 1;
  space.free_clusters = static_cast<std::uint64_t>(free);
  return true;
}

std::int64_t free_bytes(const std::string& folder) {
  StandInDrive drive;
  if (detail::stand_in_drive_of(folder, drive)) return detail::stand_in_free_bytes(drive);
  return detail::system_free_bytes(folder);
}

std::uint32_t set_volume_label(const std::string& root, const std::string& label) {
  StandInDrive drive;
  if (!detail::stand_in_drive_of(root, drive)) return detail::system_set_volume_label(root, label);
  detail::set_stand_in_label(drive, label);
  return 0;
}

std::string volume_label(const std::string& root) {
  StandInDrive drive;
  if (detail::stand_in_drive_of(root, drive)) return detail::stand_in_label(drive);
  return detail::system_volume_label(root);
}

}  // namespace tarvel::platform
