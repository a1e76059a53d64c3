#pragma once
// The media library: every "*.m3u" found under the media folder, held as two lists of the same entries
// (by name, and newest first), kept between runs in Tarvel.db in the plug-in's data folder.
//
// The lists are one immutable snapshot: readers on any thread take it whole, and a load or rebuild
// swaps a new one in as one step, so a reader sees the old lists or the new ones, never a mix. Loads and
// rebuilds run on the player's user-interface thread only.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/library/folder_scanner.h"

namespace tarvel::plugin {

struct TMediaLists {
  std::vector<TFilePackPtr> FileList;    // by CompareByName
  std::vector<TFilePackPtr> LatestList;  // the same entries, newest FileTime first
  std::vector<std::string> SearchNames;  // FileList's display names upper-cased, index by index
};

using TMediaListsPtr = std::shared_ptr<const TMediaLists>;

// True while the media database is being built; pages then answer with the building page.
extern std::atomic<bool> DatabaseBuilding;

// Both lists of the given entries, sorted.
TMediaListsPtr BuildMediaLists(std::vector<TFilePackPtr> entries);

// Names byte by byte with only "a" to "z" folded to upper case; a prefix sorts first.
int CompareByName(const TFilePack& a, const TFilePack& b);
// FileTimes as unsigned numbers, the later first.
int CompareByTimeDesc(const TFilePack& a, const TFilePack& b);
// Order 1 by CompareByTimeDesc, any other by CompareByName; equal keys in no set order.
void SortFileList(std::vector<TFilePackPtr>& list, int order);

// A text as its int32 byte length (little-endian) and its bytes.
void WriteLenString(const std::string& text, std::string& stream);
// Reads one such text at the position and moves past it; a length of 0 or below is the empty text.
// False when the text runs past the end of the stream.
[[nodiscard]] bool ReadLenString(const std::string& stream, std::size_t& position, std::string& text);

class TMediaDatabase {
 public:
  // The two counters are the main form's: LatestLimit (rows of the latest page: every sort sets it to
  // the LatestCount setting, or to the list's size when that is smaller) and FoundCount (what the
  // building page shows).
  TMediaDatabase(std::atomic<std::int32_t>& latest_limit, std::atomic<std::int32_t>& found_count);
  TMediaDatabase(const TMediaDatabase&) = delete;
  TMediaDatabase& operator=(const TMediaDatabase&) = delete;

  // The current lists; any thread.
  TMediaListsPtr Lists() const;

  // Reads PluginDir() + "Tarvel.db"; false when it is missing, empty, ends early or holds no entry
  // (start-up then rebuilds). Never throws.
  [[nodiscard]] bool LoadDatabase();

  // Scans the media folder (MediaPath) and writes Tarvel.db. DatabaseBuilding is true while it runs.
  // Asked for again while it runs (from the message processing of its own scan), it does nothing.
  // Never throws: a scan that fails leaves the lists empty; a file that cannot be written leaves the new
  // lists in place and the old file as it was.
  void RebuildDatabase();

  // The handler of WM_REBUILDDB.
  void WMRebuildDB() { RebuildDatabase(); }

  // The plug-in is going: a running rebuild's scan ends at its next entry, its result is dropped and
  // Tarvel.db stays as it was; no rebuild starts any more.
  void StopRebuilding();

  // Tarvel.db from FileList, written to a temporary name and renamed over the old file. Throws
  // std::system_error (platform::file_failure).
  void SaveDatabase();
  void WriteDatabase(const std::string& path);
  // True when the file held at least one entry; a file that ends before its count is read gives none.
  [[nodiscard]] bool ReadDatabase(const std::string& path);

 private:
  // A rebuild's scan of MediaPath and the new lists; false when the scan was stopped (no new lists).
  bool ActionBuildFileListExecute();
  // The scanner's OnProcess event: FoundCount follows the scan for the building page.
  void SearchFoldersProcess(TSearchFolders& sender, const std::string& dir, std::int32_t count_files,
                            std::int32_t size_of_files);
  void SortLists(std::vector<TFilePackPtr> entries);
  void Publish(TMediaListsPtr lists);

  std::atomic<std::int32_t>& LatestLimit;
  std::atomic<std::int32_t>& FoundCount;
  TSearchFolders SearchFolders;
  bool rebuilding_ = false;
  bool stopped_ = false;

  mutable std::mutex lists_mutex_;
  TMediaListsPtr lists_;
};

}  // namespace tarvel::plugin
