#pragma once
// Drives, their free space and their volume labels, on which the decision to span an archive over
// several disks rests. Free space is in bytes, at most kKfMaxInt; -1 when unknown.
#include <cstdint>
#include <string>

namespace tarvel::archiver {

constexpr std::int64_t kKfMaxInt = 2147483647;

char KfDriveLetterOf(const std::string& path);
bool KfIsOnRemovableDrive(const std::string& path);
std::int64_t KfDriveFreeSpace(const std::string& path);
std::int64_t KfFreeBytesByClusters(const std::string& root);
std::int64_t KfFreeBytesEx(const std::string& path);
std::int64_t KfFreeBytesOfDisk(const std::string& path);
bool KfHasFreeSpaceEx();
// 0, or the system's error code.
std::uint32_t KfLabelVolume(const std::string& label, char drive_letter);
std::uint32_t KfLabelSpanDisk(char drive_letter, int number);

}  // namespace tarvel::archiver
