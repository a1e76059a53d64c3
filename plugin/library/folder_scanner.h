#pragma once
// The folder scanner: walks a folder, one drive or every local drive, tests each directory entry's name
// against comma-separated file masks and keeps one media entry (TFilePack) per match.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/library/media_entry.h"
#include "tarvel/platform/files.h"

namespace tarvel::plugin {

// Empty folder: empty text; otherwise folder and name with exactly the one "\" between them that the
// folder does not already end in.
std::string JoinPath(const std::string& folder, const std::string& name);

// The roots ("C:") of the drives worth scanning: fixed, network, CD-ROM and RAM disks. On POSIX the one
// drive, "Z:".
std::vector<std::string> LocalDrives();

enum class TScanOptions { soAllDisks, soSpecifiedDisk, soSpecifiedDir };
enum class TTimeOptions { toCreation, toModification, toAccessed };

class TSearchFolders;
using TOnProcessEvent =
    std::function<void(TSearchFolders& Sender, const std::string& Dir, std::int32_t CountFiles, std::int32_t SizeOfFiles)>;
using TOnChangedEvent = std::function<void(TSearchFolders& Sender, std::int32_t CountFiles, std::int32_t SizeOfFiles)>;
// Folder: the one that holds the entry, ending in one "\".
using TOnFoundEvent =
    std::function<void(TSearchFolders& Sender, const std::string& Folder, const platform::FileEntry& Entry)>;

class TSearchFolders {
 public:
  std::string FileMask = "*";  // comma-separated masks
  bool UpdateList = true;      // keep a TFilePack per match; off only counts
  TScanOptions ScanOptions = TScanOptions::soAllDisks;
  std::string ScanDir = "C:\\";  // the folder, or for soSpecifiedDisk the drive in its first two characters
  bool Messages = true;          // let the calling thread's pending window messages run after each entry
  TTimeOptions TimeOption = TTimeOptions::toCreation;
  bool DoRecursive = true;
  TOnProcessEvent OnProcess;  // a folder is entered, before its entries are read
  TOnChangedEvent OnChanged;  // a scan has ended
  // An entry matched, as the folder's listing gave it (its whole 64-bit size among it), before it is
  // kept; so a caller that needs more than a TFilePack holds asks the system nothing more.
  TOnFoundEvent OnFound;

  // One synchronous scan. An invalid mask throws (before any folder is read). Folders that cannot be
  // listed are skipped; symbolic links and junctions are never walked into, so a link loop ends.
  void RunScan();
  // Ends the running scan at its next entry (called from the messages it lets run); what it found so
  // far stays in FoundFiles. The next RunScan starts afresh.
  void Stop() { stopped_ = true; }
  // The last scan was ended by Stop before it had walked everything.
  bool Stopped() const { return stopped_; }

  bool Finished() const { return finished_; }
  std::int32_t CountFiles() const { return count_files_; }
  std::int32_t SizeOfFiles() const { return size_of_files_; }  // wraps at 32 bits
  // In the order found, depth first. Emptied by the next scan; the entries live on with their holders.
  const std::vector<TFilePackPtr>& FoundFiles() const { return found_files_; }

 private:
  class TMaskList;

  void ScanAllDisks(const TMaskList& masks);
  void ScanFolder(const std::string& dir, const TMaskList& masks);

  bool finished_ = true;
  bool stopped_ = false;
  std::int32_t count_files_ = 0;
  std::int32_t size_of_files_ = 0;
  std::vector<TFilePackPtr> found_files_;
};

}  // namespace tarvel::plugin
