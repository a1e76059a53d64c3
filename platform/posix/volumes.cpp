#include <sys/statvfs.h>

#include <cerrno>

#include "stand_in_drives.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform::detail {

namespace {

// POSIX has one drive, Z:, the root; a root without a drive is the current drive's, so Z: as well.
bool names_the_one_drive(const std::string& root) {
  if (root.empty() || root == "\\" || root == "/") return true;
  if (root.size() >= 2 && root[1] == ':') {
    if (ascii_upper(root[0]) != 'Z') return false;
    return root.size() == 2 || root[2] == '\\' || root[2] == '/';
  }
  return false;
}

bool stat_folder(const std::string& folder, struct statvfs& info) {
  std::string native = folder.empty() ? std::string("/") : native_path(folder);
  return !native.empty() && ::statvfs(native.c_str(), &info) == 0;
}

}  // namespace

DriveType system_drive_type(const std::string& root) {
  return names_the_one_drive(root) ? DriveType::fixed : DriveType::no_root_dir;
}

bool system_free_clusters(const std::string& root, ClusterSpace& space) {
  struct statvfs info;
  if (!names_the_one_drive(root) || !stat_folder("Z:\\", info)) return false;
  space.bytes_per_sector = info.f_frsize;
  space.sectors_per_cluster = 1;
  space.free_clusters = info.f_bavail;
  return true;
}

std::int64_t system_free_bytes(const std::string& folder) {
  struct statvfs info;
  if (!stat_folder(folder, info)) return -1;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// The one drive has an empty label, which nobody may change.
std::uint32_t system_set_volume_label(const std::string&, const std::string&) { return EPERM; }

std::string system_volume_label(const std::string&) { return {}; }

}  // namespace tarvel::platform::detail
