/*
 * Answers drive and volume questions on POSIX, where the only drive is Z:, the file system root.
 * Free space comes from statvfs, either on the root or on a given folder turned into a native
 * path, and errors come back as error codes. Every other drive is reported as having no root, and
 * the label is always empty and read-only.
 */
#include <sys/statvfs.h>

#include "backend/native_errors.h"
#include "stand_in_drives.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/paths.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform::detail {

namespace {

// POSIX has one drive, Z:, the root; a root without a drive is the current drive's, so Z: as well.
bool names_the_one_drive(const std::string& root) {
  // Worked cases: "", "/" and "z:\\" name the drive; "C:\\", "Zx" and "Z:x" do not.
  if (root.empty() || root == "\\" || root == "/") return true;
  if (root.size() >= 2 && root[1] == ':') {
    if (ascii_upper(root[0]) != 'Z') return false;
    return root.size() == 2 || root[2] == '\\' || root[2] == '/';
  }
  return false;
}

std::error_code stat_folder(const std::string& folder, struct statvfs& info) {
  // An empty folder means the root; a path that native_path cannot map gives an empty string and
  // is reported as not found.
  std::string native = folder.empty() ? std::string("/") : native_path(folder);
  if (native.empty()) return make_error_code(SystemError::path_not_found);
  return ::statvfs(native.c_str(), &info) == 0 ? std::error_code() : detail::last_path_error(native);
}

}  // namespace

DriveType system_drive_type(const std::string& root) {
  return names_the_one_drive(root) ? DriveType::fixed : DriveType::no_root_dir;
}

ClusterSpace system_free_clusters(const std::string& root, std::error_code& error) {
  ClusterSpace space;
  struct statvfs info;
  error = names_the_one_drive(root) ? stat_folder("Z:\\", info) : make_error_code(SystemError::path_not_found);
  if (error) return space;
  space.bytes_per_sector = info.f_frsize;
  // With one sector per cluster, free clusters times bytes per sector equals f_bavail * f_frsize,
  // the space an unprivileged user can use; for example 1000 free blocks of 4096 bytes give
  // 4096000 bytes.
  space.sectors_per_cluster = 1;
  space.free_clusters = info.f_bavail;
  return space;
}

std::int64_t system_free_bytes(const std::string& folder, std::error_code& error) {
  struct statvfs info;
  error = stat_folder(folder, info);
  if (error) return 0;
  // Both factors are widened before multiplying so the product is taken in 64 bits.
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

// The one drive has an empty label, which nobody may change.
std::error_code system_set_volume_label(const std::string&, const std::string&) {
  return make_error_code(SystemError::access_denied);
}

std::string system_volume_label(const std::string& root, std::error_code& error) {
  // Only the error depends on the root; the label is empty for the one drive.
  error = names_the_one_drive(root) ? std::error_code() : make_error_code(SystemError::path_not_found);
  return {};
}

}  // namespace tarvel::platform::detail
