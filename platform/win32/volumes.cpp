#include <windows.h>

#include "stand_in_drives.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform::detail {

DriveType system_drive_type(const std::string& root) {
  return static_cast<DriveType>(GetDriveTypeA(root.empty() ? nullptr : root.c_str()));
}

bool system_free_clusters(const std::string& root, ClusterSpace& space) {
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free = 0, total = 0;
  if (!GetDiskFreeSpaceA(root.empty() ? nullptr : with_trailing_backslash(root).c_str(), &sectors_per_cluster,
                         &bytes_per_sector, &free, &total))
    return false;
  space.bytes_per_sector = bytes_per_sector;
  space.sectors_per_cluster = sectors_per_cluster;
  space.free_clusters = free;
  return true;
}

std::int64_t system_free_bytes(const std::string& folder) {
  ULARGE_INTEGER available, total, free;
  if (!GetDiskFreeSpaceExA(folder.empty() ? nullptr : folder.c_str(), &available, &total, &free)) return -1;
  return available.QuadPart > 0x7FFFFFFFFFFFFFFFULL ? 0x7FFFFFFFFFFFFFFFLL : static_cast<std::int64_t>(available.QuadPart);
}

std::uint32_t system_set_volume_label(const std::string& root, const std::string& label) {
  if (SetVolumeLabelA(with_trailing_backslash(root).c_str(), label.c_str())) return 0;
  return GetLastError();
}

std::string system_volume_label(const std::string& root) {
  char name[MAX_PATH + 1] = {};
  if (!GetVolumeInformationA(with_trailing_backslash(root).c_str(), name, sizeof name, nullptr, nullptr, nullptr, nullptr, 0))
    return {};
  return name;
}

}  // namespace tarvel::platform::detail
