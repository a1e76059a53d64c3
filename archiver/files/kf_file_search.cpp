#include "archiver/files/kf_file_search.h"

#include <string_view>

#include "archiver/files/kf_paths.h"
#include "archiver/runtime/kf_errors.h"
#include "archiver/runtime/kf_file_attributes.h"
#include "archiver/runtime/kf_file_names.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/text.h"

namespace tarvel::archiver {

namespace {

bool has_wildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

// What the run time's Trim takes off a text's ends: the blank and every byte below it.
constexpr std::string_view kTrimmed{
    "\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17\20\21\22\23\24\25\26\27\30\31\32\33\34\35\36\37 ", 33};

}  // namespace

// Greedy matching that returns to the last "*" only: the same answers as trying every split, in
// work bounded by the product of the lengths.
bool KfWildcardMatch(const std::string& name, std::size_t name_index, const std::string& pattern,
                     std::size_t pattern_index) {
  if (name.empty()) return pattern.empty();
  if (pattern_index == 0 && (pattern == "*.*" || pattern == "*")) return true;
  if (pattern.empty()) return name_index >= name.size();
  const std::size_t n = name.size(), m = pattern.size(), none = std::string::npos;
  std::size_t s = name_index, p = pattern_index, star = none, resume = 0;
  while (s < n) {
    if (p < m && pattern[p] == '*') {
      star = p++;
      resume = s;
    } else if (p < m && (pattern[p] == '?' || pattern[p] == name[s])) {
      ++s;
      ++p;
    } else if (star != none) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < m && pattern[p] == '*') ++p;
  return p >= m;
}

bool listed_attributes(const std::string& folder, const platform::FileEntry& entry, std::uint32_t& attributes) {
  attributes = entry.attributes;
  if ((attributes & platform::kAttrReparsePoint) == 0) return true;
  std::error_code dangling;
  attributes = platform::file_attributes(folder + entry.name, dangling) | platform::kAttrReparsePoint;
  return !dangling;
}

void KfCollectFiles(const std::string& mask, std::uint32_t attributes, std::vector<std::string>& list, bool recurse) {
  const std::string folder = ExtractFilePath(mask);
  const std::string name_mask = platform::ascii_upper_case(ExtractFileName(mask));
  const std::uint32_t checked = faHidden | faSysFile | faVolumeID | faDirectory;
  std::error_code unlisted;  // a folder that cannot be listed counts as empty
  std::vector<platform::FileEntry> entries =
      platform::list_folder(folder.empty() ? std::string(".\\") : folder, unlisted);
  std::vector<std::string> subfolders;
  for (platform::FileEntry& entry : entries) {
    std::uint32_t entry_attributes = 0;
    if (!listed_attributes(folder, entry, entry_attributes)) continue;
    // Pipes, devices and sockets are never found, as if no search admitted them: reading one could
    // block for ever or never end, and it holds no file to pack.
    if ((entry_attributes & platform::kAttrDevice) != 0) continue;
    // Nor is a file link (on Win32 any reparse point): what it leads to may lie outside the folder
    // searched, as a users file does, and is no file of that folder.
    if ((entry_attributes & (platform::kAttrReparsePoint | faDirectory)) == platform::kAttrReparsePoint) continue;
    if ((entry_attributes & checked & ~attributes) == 0 &&
        KfWildcardMatch(platform::ascii_upper_case(entry.name), 0, name_mask, 0))
      list.push_back(folder + entry.name);
    // Subfolders as a search for folders finds them: neither hidden nor system. Links and junctions are
    // not entered, so no folder is walked twice and no walk goes round in a circle.
    if (recurse && (entry_attributes & faDirectory) != 0 && (entry_attributes & (faHidden | faSysFile)) == 0 &&
        (entry_attributes & platform::kAttrReparsePoint) == 0)
      subfolders.push_back(entry.name);
  }
  if (!recurse) return;
  const std::string base = platform::with_trailing_backslash(folder);
  for (const std::string& subfolder : subfolders)
    KfCollectFiles(base + subfolder + "\\" + ExtractFileName(mask), attributes, list, true);
}

std::vector<std::string> split_mask_list(const std::string& masks) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < masks.size()) {
    std::size_t end = masks.find(';', start);
    if (end == std::string::npos) end = masks.size();
    pieces.push_back(platform::trim(masks.substr(start, end - start), kTrimmed));
    start = end + 1;
  }
  return pieces;
}

void KfCollectFilesForMasks(const std::string& masks, std::uint32_t attributes, std::vector<std::string>& list,
                            bool recurse) {
  // An empty mask matches no name.
  for (const std::string& mask : split_mask_list(masks))
    if (!mask.empty()) KfCollectFiles(mask, attributes, list, recurse);
}

bool KfFolderExists(const std::string& path) {
  if (has_wildcard(path)) return false;
  const std::int64_t attributes = KfReadFileAttr(path);
  return attributes >= 0 && (attributes & faDirectory) != 0;
}

std::int64_t KfSizeOfFile(const std::string& path) {
  if (has_wildcard(path)) {
    std::string folder = ExtractFilePath(path);
    std::string name_mask = platform::ascii_upper_case(ExtractFileName(path));
    std::error_code unlisted;  // a folder that cannot be listed holds nothing
    for (const platform::FileEntry& entry :
         platform::list_folder(folder.empty() ? std::string(".\\") : folder, unlisted))
      if (KfWildcardMatch(platform::ascii_upper_case(entry.name), 0, name_mask, 0))
        return (entry.attributes & faDirectory) != 0 ? 0 : static_cast<std::int64_t>(entry.size);
    return -1;
  }
  std::error_code error;
  const platform::FoundEntry entry = platform::find_entry(path, error);
  return error ? -1 : entry.size;
}

std::int64_t KfReadFileAttr(const std::string& path) {
  std::error_code error;
  const std::uint32_t attributes = platform::file_attributes(path, error);
  return error ? -1 : static_cast<std::int64_t>(attributes);
}

std::uint32_t KfWriteFileAttr(const std::string& path, std::uint32_t attributes) {
  return static_cast<std::uint32_t>(platform::set_file_attributes(path, attributes).value());
}

std::string KfPreferShortName(const platform::FoundEntry& entry) {
  return entry.short_name.empty() ? entry.name : entry.short_name;
}

std::string KfShortPathOf(const std::string& path) {
  std::string drive, folder, name;
  KfSplitPath(path, drive, folder, name);
  std::string walk = drive;
  std::string result = drive + "\\";
  std::error_code missing;
  for (const std::string& part : KfSplitFolders(folder)) {
    walk += "\\" + part;
    // A search for folders, hidden and system ones included, finds no volume label.
    const platform::FoundEntry entry = platform::find_entry(walk, missing);
    if (missing || (entry.attributes & faVolumeID) != 0) throw EKfException("Path not found");
    result += KfPreferShortName(entry) + "\\";
  }
  walk += "\\" + name;
  const platform::FoundEntry entry = platform::find_entry(walk, missing);
  if (missing || (entry.attributes & (faDirectory | faVolumeID)) != 0) throw EKfFileNotFound();
  return result + KfPreferShortName(entry);
}

}  // namespace tarvel::archiver
