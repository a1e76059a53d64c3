#include "plugin/library/media_database.h"

#include <algorithm>
#include <cstring>

#include "plugin/library/media_search.h"
#include "plugin/settings/settings.h"
#include "tarvel/platform/diagnostics.h"
#include "tarvel/platform/errors.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/little_endian.h"
#include "tarvel/platform/text.h"

namespace tarvel::plugin {

namespace {

const char kDatabaseName[] = "Tarvel.db";

bool ReadInt32(const std::string& stream, std::size_t& position, std::int32_t& value) {
  if (stream.size() - position < 4) return false;
  value = static_cast<std::int32_t>(platform::load_le32(stream.data() + position));
  position += 4;
  return true;
}

bool ReadDouble(const std::string& stream, std::size_t& position, double& value) {
  if (stream.size() - position < 8) return false;
  const std::uint64_t bits = platform::load_le64(stream.data() + position);
  std::memcpy(&value, &bits, sizeof value);
  position += 8;
  return true;
}

void WriteDouble(double value, std::string& stream) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  platform::append_le64(stream, bits);
}

// Every counted entry whole and sound, or false: a file cut short is worth nothing.
bool ParseDatabase(const std::string& bytes, std::vector<TFilePackPtr>& entries) {
  std::size_t position = 0;
  std::int32_t count = 0;
  if (!ReadInt32(bytes, position, count)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    std::string full_path;
    double date_time = 0.0;
    std::int32_t size = 0;
    if (!ReadLenString(bytes, position, full_path) || !ReadDouble(bytes, position, date_time) ||
        !ReadInt32(bytes, position, size))
      return false;
    // A time that no file time can hold is as broken as a file cut short.
    if (!DateFitsFileTime(date_time)) return false;
    const std::size_t slash = full_path.rfind('\\');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    entries.push_back(TFilePack::CreateFromDateTime(full_path.substr(name_start), full_path.substr(0, name_start),
                                                    size, 0, date_time));
  }
  return true;
}

}  // namespace

std::atomic<bool> DatabaseBuilding{false};

TMediaListsPtr BuildMediaLists(std::vector<TFilePackPtr> entries) {
  auto lists = std::make_shared<TMediaLists>();
  SortFileList(entries, 1);
  lists->LatestList = entries;
  SortFileList(entries, 0);
  lists->FileList = std::move(entries);
  lists->SearchNames.reserve(lists->FileList.size());
  for (const TFilePackPtr& entry : lists->FileList)
    lists->SearchNames.push_back(platform::ascii_upper_case(std::string(PlaylistDisplayName(entry->Name))));
  return lists;
}

int CompareByName(const TFilePack& a, const TFilePack& b) { return platform::compare_text_ignoring_case(a.Name, b.Name); }

int CompareByTimeDesc(const TFilePack& a, const TFilePack& b) {
  if (a.FileTime == b.FileTime) return 0;
  return a.FileTime < b.FileTime ? 1 : -1;
}

void SortFileList(std::vector<TFilePackPtr>& list, int order) {
  if (order == 1) {
    std::sort(list.begin(), list.end(),
              [](const TFilePackPtr& a, const TFilePackPtr& b) { return CompareByTimeDesc(*a, *b) < 0; });
  } else {
    std::sort(list.begin(), list.end(),
              [](const TFilePackPtr& a, const TFilePackPtr& b) { return CompareByName(*a, *b) < 0; });
  }
}

void WriteLenString(const std::string& text, std::string& stream) {
  platform::append_le32(stream, static_cast<std::uint32_t>(text.size()));
  stream += text;
}

bool ReadLenString(const std::string& stream, std::size_t& position, std::string& text) {
  std::int32_t length = 0;
  if (!ReadInt32(stream, position, length)) return false;
  if (length <= 0) {
    text.clear();
    return true;
  }
  if (stream.size() - position < static_cast<std::size_t>(length)) return false;
  text.assign(stream, position, static_cast<std::size_t>(length));
  position += static_cast<std::size_t>(length);
  return true;
}

TMediaDatabase::TMediaDatabase(std::atomic<std::int32_t>& latest_limit, std::atomic<std::int32_t>& found_count)
    : LatestLimit(latest_limit), FoundCount(found_count), lists_(std::make_shared<TMediaLists>()) {
  SearchFolders.FileMask = "*.m3u";
  SearchFolders.UpdateList = true;
  SearchFolders.ScanOptions = TScanOptions::soSpecifiedDir;
  SearchFolders.ScanDir = "c:\\";
  SearchFolders.Messages = true;
  SearchFolders.TimeOption = TTimeOptions::toCreation;
  SearchFolders.DoRecursive = true;
  SearchFolders.OnProcess = [this](TSearchFolders& sender, const std::string& dir, std::int32_t count_files,
                                   std::int32_t size_of_files) {
    SearchFoldersProcess(sender, dir, count_files, size_of_files);
  };
}

TMediaListsPtr TMediaDatabase::Lists() const {
  std::lock_guard<std::mutex> lock(lists_mutex_);
  return lists_;
}

void TMediaDatabase::Publish(TMediaListsPtr lists) {
  std::lock_guard<std::mutex> lock(lists_mutex_);
  lists_.swap(lists);
  // The old lists are released after the lock, by whoever holds them last.
}

bool TMediaDatabase::LoadDatabase() {
  try {
    const std::string path = PluginDir() + kDatabaseName;
    if (!platform::file_exists(path)) return false;
    return ReadDatabase(path);
  } catch (...) {
    // Start-up rebuilds whenever the database cannot be used.
    return false;
  }
}

void TMediaDatabase::RebuildDatabase() {
  // The scan lets this thread's messages run, so a rebuild can be asked for inside one: it is dropped,
  // as the running one is producing what it asks for.
  if (rebuilding_ || stopped_) return;
  rebuilding_ = true;
  DatabaseBuilding = true;
  try {
    if (!Lists()->FileList.empty()) Publish(std::make_shared<TMediaLists>());
    // A scan cut short would write a library with folders missing over the whole one.
    if (ActionBuildFileListExecute()) SaveDatabase();
  } catch (...) {
    // No failure of a rebuild may reach the player; the pages show whatever was built.
    static platform::RareNote failures;
    failures.note_failure("a rebuild of the media database");
  }
  DatabaseBuilding = false;
  rebuilding_ = false;
}

bool TMediaDatabase::ActionBuildFileListExecute() {
  SearchFolders.ScanDir = Settings().MediaPath;
  // Synchronous: the scan has finished when RunScan returns.
  SearchFolders.RunScan();
  if (SearchFolders.Stopped()) return false;
  SortLists(SearchFolders.FoundFiles());
  return true;
}

void TMediaDatabase::StopRebuilding() {
  stopped_ = true;
  SearchFolders.Stop();
}

void TMediaDatabase::SearchFoldersProcess(TSearchFolders&, const std::string&, std::int32_t count_files,
                                          std::int32_t) {
  FoundCount = count_files;
}

void TMediaDatabase::SortLists(std::vector<TFilePackPtr> entries) {
  // Taken from the setting each time, so a rebuild that finds more albums than the last one raises the
  // latest page back up to what its owner set.
  LatestLimit = std::min(Settings().LatestCount, static_cast<std::int32_t>(entries.size()));
  Publish(BuildMediaLists(std::move(entries)));
}

void TMediaDatabase::SaveDatabase() { WriteDatabase(PluginDir() + kDatabaseName); }

void TMediaDatabase::WriteDatabase(const std::string& path) {
  const TMediaListsPtr lists = Lists();
  std::string bytes;
  platform::append_le32(bytes, static_cast<std::uint32_t>(lists->FileList.size()));
  for (const TFilePackPtr& entry : lists->FileList) {
    WriteLenString(entry->Path + entry->Name, bytes);
    WriteDouble(entry->DateTime, bytes);
    platform::append_le32(bytes, static_cast<std::uint32_t>(entry->Size));
  }
  if (std::error_code error = platform::write_file_replacing(path, bytes))
    throw platform::file_failure(error, "cannot write", path);
}

bool TMediaDatabase::ReadDatabase(const std::string& path) {
  std::error_code unreadable;
  const std::string bytes = platform::read_file(path, unreadable);
  const bool readable = !unreadable;
  std::vector<TFilePackPtr> entries;
  if (readable && !ParseDatabase(bytes, entries)) entries.clear();
  const auto count = static_cast<std::int32_t>(entries.size());
  if (readable) {
    SortLists(std::move(entries));
  } else {
    Publish(std::make_shared<TMediaLists>());
  }
  FoundCount = count;
  return count > 0;
}

}  // namespace tarvel::plugin
