#include "stand_in_drives.h"

#include <cctype>
#include <map>
#include <mutex>

#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"

namespace tarvel::platform::detail {

namespace {

std::mutex drives_mutex;
std::map<char, StandInDrive> drives;
std::map<std::string, std::string> labels;  // by the folder that holds a disk

char letter_of(const std::string& path) {
  // Only a path starting with a letter and ":" names a drive; UNC and relative paths give 0,
  // meaning no letter.
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0]))) return 0;
  return ascii_upper(path[0]);
}

std::int64_t bytes_in(const std::string& folder) {
  std::int64_t total = 0;
  std::error_code unlisted;  // a folder that cannot be listed holds nothing to count
  for (const FileEntry& entry : list_folder(folder, unlisted)) {
    // Reparse points are neither entered nor counted.
    if ((entry.attributes & kAttrReparsePoint) != 0) continue;
    if ((entry.attributes & kAttrDirectory) != 0)
      total += bytes_in(with_trailing_backslash(folder) + entry.name);
    else
      total += static_cast<std::int64_t>(entry.size);
  }
  return total;
}

}  // namespace

bool stand_in_drive_of(const std::string& path, StandInDrive& drive) {
  char letter = letter_of(path);
  if (letter == 0) return false;
  std::lock_guard<std::mutex> lock(drives_mutex);
  auto found = drives.find(letter);
  if (found == drives.end()) return false;
  drive = found->second;
  return true;
}

std::string resolve_stand_in(const std::string& path) {
  StandInDrive drive;
  if (!stand_in_drive_of(path, drive)) return path;
  // Drops the "X:" and any leading separators, so "R:", "R:\x" and "R:x" all land inside the
  // folder: with folder "D:\disk" the last two give "D:\disk\x".
  std::string rest = path.substr(2);
  while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
  return with_trailing_backslash(drive.folder) + rest;
}

std::int64_t stand_in_free_bytes(const StandInDrive& drive, std::error_code& error) {
  // A negative capacity reports the drive as not ready; otherwise free space is clamped at zero
  // when the folder holds more than the capacity.
  error = drive.capacity < 0 ? make_error_code(SystemError::not_ready) : std::error_code();
  if (error) return 0;
  std::int64_t free = drive.capacity - bytes_in(drive.folder);
  return free < 0 ? 0 : free;
}

void set_stand_in_label(const StandInDrive& drive, const std::string& label) {
  std::lock_guard<std::mutex> lock(drives_mutex);
  // Keyed by the folder with a trailing backslash, so drives on "D:\disk" and "D:\disk\" share one
  // label, and a label stays after its drive is removed.
  labels[with_trailing_backslash(drive.folder)] = label;
}

std::string stand_in_label(const StandInDrive& drive) {
  std::lock_guard<std::mutex> lock(drives_mutex);
  auto found = labels.find(with_trailing_backslash(drive.folder));
  return found == labels.end() ? std::string() : found->second;
}

}  // namespace tarvel::platform::detail

namespace tarvel::platform {

void set_stand_in_drive(const StandInDrive& drive) {
  StandInDrive entry = drive;
  // Upper-cased on the way in, as letter_of does, so "r" and "R" address one entry; a later call
  // with the same letter replaces it.
  entry.letter = ascii_upper(drive.letter);
  std::lock_guard<std::mutex> lock(detail::drives_mutex);
  detail::drives[entry.letter] = entry;
}

void remove_stand_in_drive(char letter) {
  std::lock_guard<std::mutex> lock(detail::drives_mutex);
  detail::drives.erase(ascii_upper(letter));
}

}  // namespace tarvel::platform
