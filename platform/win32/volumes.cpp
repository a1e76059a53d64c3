/*
 * Reports a drive's type, its free clusters and free bytes, and a volume's label, and sets that
 * label, all through the ANSI volume calls. Each failure comes back as an error_code from
 * done_or_last_error, and the result is then empty or zero.
 */
#include <windows.h>

#include "backend/native_errors.h"
#include "stand_in_drives.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform::detail {

DriveType system_drive_type(const std::string& root) {
  // An empty root becomes null, which the system reads as the root of the current folder.
  return static_cast<DriveType>(GetDriveTypeA(root.empty() ? nullptr : root.c_str()));
}

ClusterSpace system_free_clusters(const std::string& root, std::error_code& error) {
  ClusterSpace space;
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free = 0, total = 0;
  // The root gets a trailing backslash, the form that GetDiskFreeSpaceA takes for a root folder.
  error = done_or_last_error(GetDiskFreeSpaceA(root.empty() ? nullptr : with_trailing_backslash(root).c_str(),
                                               &sectors_per_cluster, &bytes_per_sector, &free, &total));
  // On failure the caller gets a default ClusterSpace.
  if (error) return space;
  space.bytes_per_sector = bytes_per_sector;
  space.sectors_per_cluster = sectors_per_cluster;
  space.free_clusters = free;
  return space;
}

std::int64_t system_free_bytes(const std::string& folder, std::error_code& error) {
  ULARGE_INTEGER available, total, free;
  // available is what the calling user may use, which can be less than free when quotas apply.
  error = done_or_last_error(GetDiskFreeSpaceExA(folder.empty() ? nullptr : folder.c_str(), &available, &total, &free));
  if (error) return 0;
  // The unsigned count is capped at the largest int64_t, so a huge volume never turns negative.
  return available.QuadPart > 0x7FFFFFFFFFFFFFFFULL ? 0x7FFFFFFFFFFFFFFFLL : static_cast<std::int64_t>(available.QuadPart);
}

std::error_code system_set_volume_label(const std::string& root, const std::string& label) {
  return done_or_last_error(SetVolumeLabelA(with_trailing_backslash(root).c_str(), label.c_str()));
}

std::string system_volume_label(const std::string& root, std::error_code& error) {
  // The buffer is MAX_PATH + 1 characters and zeroed.
  char name[MAX_PATH + 1] = {};
  error = done_or_last_error(GetVolumeInformationA(with_trailing_backslash(root).c_str(), name, sizeof name, nullptr,
                                                   nullptr, nullptr, nullptr, 0));
  // A failed call gives an empty label, not what the buffer held.
  return error ? std::string() : std::string(name);
}

}  // namespace tarvel::platform::detail
