#include "plugin/library/folder_scanner.h"

#include "plugin/library/file_mask.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/message_window.h"
#include "tarvel/platform/text.h"
#include "tarvel/platform/volumes.h"

namespace tarvel::plugin {

namespace {

bool IsBlank(char c) { return c == ' '; }

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return {};
  return platform::with_trailing_backslash(folder) + name;
}

std::vector<std::string> LocalDrives() {
  // A letter without a drive answers "no root", so asking every letter finds what the system's drive
  // mask holds.
  std::vector<std::string> drives;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, platform::ascii_lower(letter)) + ":\\";
    switch (platform::drive_type(root)) {
      case platform::DriveType::fixed:
      case platform::DriveType::remote:
      case platform::DriveType::cdrom:
      case platform::DriveType::ramdisk:
        drives.push_back(std::string(1, letter) + ":");
        break;
      default:
        break;
    }
  }
  return drives;
}

// The masks of one scan, compiled from the comma-separated text.
class TSearchFolders::TMaskList {
 public:
  explicit TMaskList(const std::string& text) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = text.find(',', start);
      std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      std::size_t first = 0;
      while (first < item.size() && IsBlank(item[first])) ++first;
      std::size_t end = item.size();
      while (end > first && IsBlank(item[end - 1])) --end;
      if (end > first) masks_.emplace_back(item.substr(first, end - first));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }

  bool MatchesAnyMask(const std::string& name) const {
    for (const TMask& mask : masks_)
      if (mask.Matches(name)) return true;
    return false;
  }

 private:
  std::vector<TMask> masks_;
};

void TSearchFolders::RunScan() {
  found_files_.clear();
  stopped_ = false;
  count_files_ = 0;
  size_of_files_ = 0;
  const TMaskList masks(FileMask);
  switch (ScanOptions) {
    case TScanOptions::soAllDisks:
      ScanAllDisks(masks);
      break;
    case TScanOptions::soSpecifiedDisk:
      ScanFolder(ScanDir.substr(0, 2), masks);
      break;
    case TScanOptions::soSpecifiedDir:
      ScanFolder(ScanDir, masks);
      break;
  }
  if (OnChanged) OnChanged(*this, count_files_, size_of_files_);
}

void TSearchFolders::ScanAllDisks(const TMaskList& masks) {
  for (const std::string& drive : LocalDrives()) {
    if (stopped_) break;
    ScanFolder(drive, masks);
  }
}

void TSearchFolders::ScanFolder(const std::string& dir, const TMaskList& masks) {
  finished_ = false;
  if (OnProcess) OnProcess(*this, dir, count_files_, size_of_files_);
  const std::string folder = JoinPath(dir, "");
  // An empty folder text names no folder (the system would list the current one); a folder that
  // cannot be listed holds nothing.
  std::error_code unlisted;
  const std::vector<platform::FileEntry> entries =
      folder.empty() ? std::vector<platform::FileEntry>{} : platform::list_folder(folder, unlisted);
  for (const platform::FileEntry& entry : entries) {
    if (stopped_) break;
    // A FIFO or device is no playlist: the player would block reading it.
    if ((entry.attributes & platform::kAttrDevice) == 0 && masks.MatchesAnyMask(entry.name)) {
      const auto size = static_cast<std::uint32_t>(entry.size);
      ++count_files_;
      size_of_files_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(size_of_files_) + size);
      if (OnFound) OnFound(*this, folder, entry);
      if (UpdateList) {
        // The layer reports no access time; the last write is the nearest it knows.
        const std::uint64_t time = TimeOption == TTimeOptions::toCreation ? entry.creation_time : entry.write_time;
        found_files_.push_back(TFilePack::Create(entry.name, folder, static_cast<std::int32_t>(size),
                                                 static_cast<std::int32_t>(entry.attributes), time));
      }
    }
    // A link or junction may lead back up the tree; only real folders are walked.
    const bool real_folder = (entry.attributes & platform::kAttrDirectory) != 0 &&
                             (entry.attributes & platform::kAttrReparsePoint) == 0;
    if (DoRecursive && real_folder) ScanFolder(JoinPath(dir, entry.name), masks);
    if (Messages) platform::process_messages();
  }
  finished_ = true;
}

}  // namespace tarvel::plugin
