#include "tarvel/platform/volumes.h"

#include "stand_in_drives.h"

namespace tarvel::platform {

DriveType drive_type(const std::string& root) {
  StandInDrive drive;
  if (detail::stand_in_drive_of(root, drive)) return drive.type;
  return detail::system_drive_type(root);
}

ClusterSpace free_clusters(const std::string& root, std::error_code& error) {
  StandInDrive drive;
  if (!detail::stand_in_drive_of(root, drive)) return detail::system_free_clusters(root, error);
  ClusterSpace space;
  std::int64_t free = detail::stand_in_free_bytes(drive, error);
  if (error) return space;
  // One byte a cluster keeps the count exact whatever the capacity.
  space.bytes_per_sector = 1;
  space.sectors_per_cluster = 1;
  // stand_in_free_bytes never gives less than zero, so the cast to unsigned cannot wrap.
  space.free_clusters = static_cast<std::uint64_t>(free);
  return space;
}

std::int64_t free_bytes(const std::string& folder, std::error_code& error) {
  StandInDrive drive;
  if (detail::stand_in_drive_of(folder, drive)) return detail::stand_in_free_bytes(drive, error);
  return detail::system_free_bytes(folder, error);
}

std::error_code set_volume_label(const std::string& root, const std::string& label) {
  StandInDrive drive;
  if (!detail::stand_in_drive_of(root, drive)) return detail::system_set_volume_label(root, label);
  detail::set_stand_in_label(drive, label);
  return {};
}

std::string volume_label(const std::string& root, std::error_code& error) {
  StandInDrive drive;
  if (!detail::stand_in_drive_of(root, drive)) return detail::system_volume_label(root, error);
  error.clear();
  return detail::stand_in_label(drive);
}

}  // namespace tarvel::platform
