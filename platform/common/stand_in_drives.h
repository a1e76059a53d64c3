#pragma once
// The stand-in drives of volumes.h, shared by the calls of the layer that take a path.
#include <cstdint>
#include <string>
#include <system_error>

#include "tarvel/platform/volumes.h"

namespace tarvel::platform::detail {

// The stand-in drive that a path or root ("R:", "R:\x") lies on.
bool stand_in_drive_of(const std::string& path, StandInDrive& drive);

// The path with a stand-in drive's letter replaced by its folder; other paths unchanged.
std::string resolve_stand_in(const std::string& path);

std::int64_t stand_in_free_bytes(const StandInDrive& drive, std::error_code& error);
void set_stand_in_label(const StandInDrive& drive, const std::string& label);
std::string stand_in_label(const StandInDrive& drive);

// What the real drives answer, in each backend.
DriveType system_drive_type(const std::string& root);
ClusterSpace system_free_clusters(const std::string& root, std::error_code& error);
std::int64_t system_free_bytes(const std::string& folder, std::error_code& error);
std::error_code system_set_volume_label(const std::string& root, const std::string& label);
std::string system_volume_label(const std::string& root, std::error_code& error);

}  // namespace tarvel::platform::detail
