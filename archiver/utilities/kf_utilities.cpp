/*
 * Gathers the archive code's helpers: a counted lock, a current-folder scope, Windows file-name
 * parts, case-blind wildcard matching and recursive file collection, path splitting, tidying and
 * shortening, names and labels for numbered disks, free-space queries, percentages, the CRC-32
 * table, and conversions of dates and attributes to and from their Unix forms. Paths are handled
 * as text with backslashes once KfToBackslashes has run. Names are compared after
 * KfAsciiUpperCase, so only a to z fold. Free space comes from the system call that suits the
 * drive type and is capped at kKfMaxInt.
 */
#include "archiver/utilities/kf_utilities.h"

#include <cmath>
#include <limits>

#include "archiver/archive/kf_errors.h"
#include "archiver/runtime/kf_runtime.h"
#include "tarvel/platform/current_folder.h"
#include "tarvel/platform/files.h"
#include "tarvel/platform/system_version.h"
#include "tarvel/platform/temp_files.h"
#include "tarvel/platform/volumes.h"

namespace tarvel::archiver {

namespace {

bool is_share(const std::string& path) { return path.size() >= 2 && path[0] == '\\' && path[1] == '\\'; }

bool has_wildcard(const std::string& path) { return path.find_first_of("*?") != std::string::npos; }

std::size_t last_delimiter(const std::string& path) { return path.find_last_of("\\:"); }

}  // namespace

// Each take locks and counts; a release unlocks only while the count is above 0, so a release
// without a take does nothing.
void TKfPadLock::Hold(bool take) {
  if (take) {
    section_.lock();
    ++count_;
  } else if (count_ > 0) {
    --count_;
    section_.unlock();
  }
}

// An empty folder makes the scope do nothing; otherwise a failed change throws, and the
// destructor, the only restore, then never runs.
TKfFolderScope::TKfFolderScope(const std::string& folder) : active_(!folder.empty()) {
  if (!active_) return;
  remembered_ = platform::current_folder();
  if (std::uint32_t error = platform::set_current_folder(folder)) throw EInOutError(static_cast<std::int32_t>(error));
}

TKfFolderScope::~TKfFolderScope() {
  if (active_) platform::set_current_folder(remembered_);
}

std::string ExtractFilePath(const std::string& path) {
  std::size_t at = last_delimiter(path);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ExtractFileName(const std::string& path) {
  std::size_t at = last_delimiter(path);
  return at == std::string::npos ? path : path.substr(at + 1);
}

// Example: "C:\dir.v1\file" has the backslash last, so its extension is empty; "a.tar.gz" gives
// ".gz".
std::string ExtractFileExt(const std::string& path) {
  std::size_t at = path.find_last_of(".\\:");
  return at != std::string::npos && path[at] == '.' ? path.substr(at) : std::string();
}

std::string ExtractFileDrive(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (is_share(path)) {
    std::size_t server_end = path.find('\\', 2);
    // Three backslashes in a row name no server, so there is no drive.
    if (server_end == std::string::npos || server_end == 2) return {};
    std::size_t share_end = path.find('\\', server_end + 1);
    return path.substr(0, share_end);
  }
  return {};
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  std::size_t at = path.find_last_of(".\\:");
  if (at == std::string::npos || path[at] != '.') return path + extension;
  return path.substr(0, at) + extension;
}

std::string KfAsciiUpperCase(const std::string& text) {
  std::string upper = text;
  // Only a to z change; every other byte, non-ASCII ones included, stays as it is.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

// Greedy matching that returns to the last "*" only: the same answers as trying every split, in
// work bounded by the product of the lengths.
bool KfWildcardMatch(const std::string& name, std::size_t name_index, const std::string& pattern,
                     std::size_t pattern_index) {
  // An empty name matches only an empty pattern, and not even "*".
  if (name.empty()) return pattern.empty();
  // "*.*" and "*" from the start accept any other name, one without a dot too.
  if (pattern_index == 0 && (pattern == "*.*" || pattern == "*")) return true;
  if (pattern.empty()) return name_index >= name.size();
  const std::size_t n = name.size(), m = pattern.size(), none = std::string::npos;
  std::size_t s = name_index, p = pattern_index, star = none, resume = 0;
  // On a mismatch the last "*" takes one more character and matching restarts after it: "AB.TXT"
  // against "*.TXT" tries the "." at A, then at B, then matches from the dot on.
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
  // Trailing stars were skipped above, and the pattern must be used up, so "A*" matches "A" but
  // "A?" does not.
  return p >= m;
}

void KfCollectFiles(const std::string& mask, std::uint32_t attributes, std::vector<std::string>& list, bool recurse) {
  // The mask's folder part, with its final delimiter, is put in front of every name listed; names
  // are compared upper-cased.
  const std::string folder = ExtractFilePath(mask);
  const std::string name_mask = KfAsciiUpperCase(ExtractFileName(mask));
  // An entry with any of these bits is listed only when attributes admits each such bit: 0 lists
  // plain files only, and faAnyFile lists every entry left.
  const std::uint32_t checked = faHidden | faSysFile | faVolumeID | faDirectory;
  // A mask without a folder lists the current folder.
  std::vector<platform::FileEntry> entries = platform::list_folder(folder.empty() ? std::string(".\\") : folder);
  std::vector<std::string> subfolders;
  for (platform::FileEntry& entry : entries) {
    std::uint32_t entry_attributes = entry.attributes;
    // A link counts as what it leads to; one that leads nowhere is passed over.
    if ((entry_attributes & platform::kAttrReparsePoint) != 0) {
      std::int64_t target = platform::file_attributes(folder + entry.name);
      if (target < 0) continue;
      // The link bit is kept, so that the walk below does not enter the link.
      entry_attributes = static_cast<std::uint32_t>(target) | platform::kAttrReparsePoint;
    }
    // Pipes, devices and sockets are never found, as if no search admitted them: reading one could
    // block for ever or never end, and it holds no file to pack.
    if ((entry_attributes & platform::kAttrDevice) != 0) continue;
    if ((entry_attributes & checked & ~attributes) == 0 &&
        KfWildcardMatch(KfAsciiUpperCase(entry.name), 0, name_mask, 0))
      list.push_back(folder + entry.name);
    // Subfolders as a search for folders finds them: neither hidden nor system. Links and junctions are
    // not entered, so no folder is walked twice and no walk goes round in a circle.
    if (recurse && (entry_attributes & faDirectory) != 0 && (entry_attributes & (faHidden | faSysFile)) == 0 &&
        (entry_attributes & platform::kAttrReparsePoint) == 0)
      subfolders.push_back(entry.name);
  }
  // Subfolders are walked after the whole listing, so a folder's files come before those of its
  // subfolders.
  if (!recurse) return;
  std::string base = folder;
  // A folder part ending in ":" also gets a backslash: "C:*.txt" walks on into "C:\sub\*.txt".
  if (!base.empty() && base.back() != '\\') base += '\\';
  for (const std::string& subfolder : subfolders)
    KfCollectFiles(base + subfolder + "\\" + ExtractFileName(mask), attributes, list, true);
}

void KfCollectFilesForMasks(const std::string& masks, std::uint32_t attributes, std::vector<std::string>& list,
                            bool recurse) {
  std::size_t start = 0;
  while (start < masks.size()) {
    // Masks are split at each ";" and trimmed of control characters and spaces: "*.txt; *.doc"
    // runs two searches, and a file that both masks match is listed twice.
    std::size_t end = masks.find(';', start);
    if (end == std::string::npos) end = masks.size();
    std::string piece = masks.substr(start, end - start);
    std::size_t first = 0, last = piece.size();
    while (first < last && static_cast<unsigned char>(piece[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(piece[last - 1]) <= ' ') --last;
    // An empty mask matches no name.
    if (last > first) KfCollectFiles(piece.substr(first, last - first), attributes, list, recurse);
    start = end + 1;
  }
}

bool KfFolderExists(const std::string& path) {
  // A name with "*" or "?" is never a folder, and no system call is made for it.
  if (has_wildcard(path)) return false;
  std::int64_t attributes = platform::file_attributes(path);
  return attributes >= 0 && (attributes & faDirectory) != 0;
}

std::int64_t KfSizeOfFile(const std::string& path) {
  // With a wildcard, the first match in listing order gives the size: 0 for a folder, and -1 when
  // nothing matches.
  if (has_wildcard(path)) {
    std::string folder = ExtractFilePath(path);
    std::string name_mask = KfAsciiUpperCase(ExtractFileName(path));
    for (const platform::FileEntry& entry : platform::list_folder(folder.empty() ? std::string(".\\") : folder))
      if (KfWildcardMatch(KfAsciiUpperCase(entry.name), 0, name_mask, 0))
        return (entry.attributes & faDirectory) != 0 ? 0 : static_cast<std::int64_t>(entry.size);
    return -1;
  }
  platform::FoundEntry entry;
  // -1 when the search finds nothing.
  return platform::find_entry(path, entry) ? entry.size : -1;
}

std::int64_t KfReadFileAttr(const std::string& path) { return platform::file_attributes(path); }

std::uint32_t KfWriteFileAttr(const std::string& path, std::uint32_t attributes) {
  return platform::set_file_attributes(path, attributes);
}

int KfClassifyPath(const std::string& path) {
  // 2 for a drive colon anywhere or a leading pair of slashes, 1 for any other slash, 0 for a bare
  // name: "C:x" gives 2, "\\srv" 2, "\a" 1 and "a.txt" 0.
  if (path.find(':') != std::string::npos) return 2;
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) return 2;
  if (path.find_first_of("\\/") != std::string::npos) return 1;
  return 0;
}

std::string KfWithBackslash(const std::string& path) {
  if (path.empty()) return path;
  char last = path.back();
  // A path ending in a colon, as "C:", keeps its drive-relative form.
  if (last == '\\' || last == ':' || last == '\0') return path;
  return path + "\\";
}

std::size_t KfNthBackslashPos(const std::string& text, int n) {
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\\' && ++seen == n) return i;
  // Fewer than n backslashes, or an n of 0 or less, give the text's length, which substr reads as
  // the whole text.
  return text.size();
}

namespace {

// Runs of "\" become one, except the two that begin a share.
std::string single_separators(const std::string& path) {
  std::size_t start = is_share(path) ? 2 : 0;
  std::string result = path.substr(0, start);
  for (std::size_t i = start; i < path.size(); ++i) {
    // Only the first "\" of a run is kept: "C:\a\\b" becomes "C:\a\b".
    if (path[i] == '\\' && result.size() > start && result.back() == '\\') continue;
    result += path[i];
  }
  return result;
}

}  // namespace

void KfSplitPath(const std::string& path, std::string& drive, std::string& folder, std::string& name) {
  std::string text = path;
  KfToBackslashes(text);
  text = single_separators(text);
  name = ExtractFileName(text);
  folder = ExtractFilePath(text);
  // For a share the drive ends at the fourth backslash: "\\srv\share\a\b.txt" splits into
  // "\\srv\share", "a\" and "b.txt".
  if (is_share(folder)) {
    std::size_t n = KfNthBackslashPos(folder, 4);
    drive = folder.substr(0, n);
    folder.erase(0, std::min(folder.size(), n + 1));
  } else if (std::size_t colon = folder.find(':'); colon != std::string::npos) {
    // "C:\a\b.txt" gives "C:", "a\" and "b.txt", the root backslash dropped from the folder. A
    // path with neither a share nor a colon leaves drive as the caller passed it.
    drive = folder.substr(0, colon + 1);
    folder.erase(0, colon + 1);
    if (!folder.empty() && folder[0] == '\\') folder.erase(0, 1);
  }
}

std::vector<std::string> KfSplitFolders(const std::string& folder) {
  std::vector<std::string> parts;
  if (folder.empty()) return parts;
  std::string text = folder;
  // One trailing backslash is dropped, so "a\b\" gives "a" and "b"; a doubled backslash gives an
  // empty part.
  if (text.back() == '\\') text.pop_back();
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\\', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

void KfRemoveDrive(std::string& path) {
  std::string drive, folder, name;
  KfSplitPath(path, drive, folder, name);
  // The root backslash goes too, so "C:\a\b.txt" becomes "a\b.txt".
  path = folder + name;
}

// Only leading "..\" pieces go: "..\..\a" becomes "a", but "a\..\b" stays as it is.
void KfStripDotDots(std::string& path) {
  while (path.compare(0, 3, "..\\") == 0) path.erase(0, 3);
}

void KfToForwardSlashes(std::string& path) {
  for (char& c : path)
    if (c == '\\') c = '/';
}

void KfToBackslashes(std::string& path) {
  for (char& c : path)
    if (c == '/') c = '\\';
}

std::string KfTidyPath(const std::string& path) {
  std::string text = path;
  KfToBackslashes(text);
  std::string head;
  if (is_share(text)) {
    std::size_t server_end = text.find('\\', 2);
    std::size_t share_end = server_end == std::string::npos ? std::string::npos : text.find('\\', server_end + 1);
    head = text.substr(0, share_end);
    text = share_end == std::string::npos ? std::string() : text.substr(share_end);
  } else if (text.size() >= 2 && text[1] == ':') {
    head = text.substr(0, 2);
    text.erase(0, 2);
  }
  bool rooted = !text.empty() && text[0] == '\\';
  // Under a root or a drive, ".." at the top has nowhere to go and is dropped; a relative path
  // keeps it, so "..\x" stays "..\x".
  bool anchored = rooted || !head.empty();
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The test is <=, so the piece after a final backslash is read too, as an empty part.
  while (start <= text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!anchored)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string last = text.substr(text.rfind('\\') == std::string::npos ? 0 : text.rfind('\\') + 1);
  // A path ending in "\", "." or ".." names a folder and keeps a final backslash, unless no part
  // remains: "a\.." gives an empty result.
  bool folder = !text.empty() && (last.empty() || last == "." || last == "..");
  // Example: "C:\a\.\b\..\c" gives the head "C:", a root, and the parts a and c, so "C:\a\c".
  std::string result = head + (rooted ? "\\" : "");
  for (std::size_t i = 0; i < parts.size(); ++i) result += (i == 0 ? "" : "\\") + parts[i];
  if (folder && !parts.empty()) result += "\\";
  return result;
}

std::string KfSafeRelativePath(const std::string& name) {
  std::string text = name;
  KfToBackslashes(text);
  if (is_share(text) || (text.size() >= 2 && text[1] == ':')) text.erase(0, ExtractFileDrive(text).size());
  std::string result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    for (char& c : part)
      if (static_cast<unsigned char>(c) < ' ' || c == ':') c = '_';
    // Empty, "." and ".." parts are dropped, not resolved: "C:\a\..\b:c\" gives "a\b_c\".
    if (!part.empty() && part != "." && part != "..") result += (result.empty() ? "" : "\\") + part;
    start = end + 1;
  }
  if (!result.empty() && !text.empty() && text.back() == '\\') result += '\\';
  return result;
}

std::string KfPreferShortName(const platform::FoundEntry& entry) {
  return entry.short_name.empty() ? entry.name : entry.short_name;
}

std::string KfShortPathOf(const std::string& path) {
  std::string drive, folder, name;
  KfSplitPath(path, drive, folder, name);
  std::string walk = drive;
  std::string result = drive + "\\";
  platform::FoundEntry entry;
  for (const std::string& part : KfSplitFolders(folder)) {
    // Each folder level is searched in turn, so the short name of every level comes from its own
    // entry.
    walk += "\\" + part;
    // A search for folders, hidden and system ones included, finds no volume label.
    if (!platform::find_entry(walk, entry) || (entry.attributes & faVolumeID) != 0)
      throw EKfException("Path not found");
    result += KfPreferShortName(entry) + "\\";
  }
  walk += "\\" + name;
  // A missing name, or one that is a folder or a volume label, raises EKfFileNotFound; a missing
  // folder has already raised "Path not found".
  if (!platform::find_entry(walk, entry) || (entry.attributes & (faDirectory | faVolumeID)) != 0)
    throw EKfFileNotFound();
  return result + KfPreferShortName(entry);
}

void KfSpanFileName(std::string& name, std::uint16_t span_number) {
  int n = span_number % 100;
  std::string old_extension = ExtractFileExt(name).substr(0, 4);
  std::string digits = KfFormat("%.2d", {static_cast<std::int64_t>(n)});
  // The number is taken mod 100, in two digits after the old extension's first letter:
  // "backup.zip" with 3 or with 103 gives "backup.z03", and a name without an extension gets
  // ".03".
  std::string extension = old_extension.size() < 2 ? "." + digits : "." + old_extension.substr(1, 1) + digits;
  name = ChangeFileExt(name, extension);
}

void KfMakeFolderPath(const std::string& path) {
  if (KfFolderExists(path)) return;
  int n = is_share(path) ? 5 : 2;
  for (;;) {
    // Each prefix up to the next backslash is created when it is missing, starting after the root
    // (2nd backslash) or after a share (5th).
    std::string prefix = path.substr(0, KfNthBackslashPos(path, n));
    if (!KfFolderExists(prefix))
      if (std::uint32_t error = platform::create_folder(prefix)) throw EInOutError(static_cast<std::int32_t>(error));
    if (prefix.size() >= path.size()) break;
    ++n;
  }
}

char KfDriveLetterOf(const std::string& path) {
  std::string expanded = platform::full_path_name(path);
  // Without a colon in the full path, as for a share, the letter is 'A'.
  return expanded.find(':') != std::string::npos ? expanded[0] : 'A';
}

bool KfIsOnRemovableDrive(const std::string& path) {
  std::string expanded = platform::full_path_name(path);
  std::size_t colon = expanded.find(':');
  if (colon == std::string::npos) return false;
  return platform::drive_type(expanded.substr(0, colon + 1)) == platform::DriveType::removable;
}

std::int64_t KfFreeBytesByClusters(const std::string& root) {
  platform::ClusterSpace space;
  if (!platform::free_clusters(root, space)) return -1;
  constexpr std::uint64_t kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t cluster = space.bytes_per_sector * space.sectors_per_cluster;
  // A cluster size that wrapped around 64 bits, found by dividing back, counts as the largest
  // value; so does a free count whose byte total would wrap.
  if (space.sectors_per_cluster != 0 && cluster / space.sectors_per_cluster != space.bytes_per_sector)
    return static_cast<std::int64_t>(kLargest);
  if (cluster != 0 && space.free_clusters > kLargest / cluster) return static_cast<std::int64_t>(kLargest);
  // Example: 512 bytes a sector, 8 sectors a cluster and 1000 free clusters give 4,096,000.
  return static_cast<std::int64_t>(cluster * space.free_clusters);
}

std::int64_t KfFreeBytesEx(const std::string& path) { return platform::free_bytes(KfWithBackslash(path)); }

std::int64_t KfFreeBytesOfDisk(const std::string& path) {
  return platform::free_bytes(std::string(1, KfDriveLetterOf(path)) + ":\\");
}

bool KfHasFreeSpaceEx() {
  platform::SystemVersion version;
  if (!platform::system_version(version)) return false;
  // Windows NT from major version 4 on; on the 9x line, any build whose low 16 bits are not 1000.
  if (version.platform == platform::kPlatformWindowsNt) return version.major >= 4;
  if (version.platform == platform::kPlatformWindows9x) return (version.build & 0xFFFF) != 1000;
  return false;
}

std::int64_t KfDriveFreeSpace(const std::string& path) {
  std::string root = ExtractFileDrive(path);
  if (root.empty()) root = ExtractFileDrive(platform::current_folder());
  root += "\\";
  // Only a path with a drive colon or a share prefix is answered; any other gives -1.
  if (KfClassifyPath(path) != 2) return -1;
  std::int64_t free;
  if (is_share(path)) {
    // A share without the extended call is reported as kKfMaxInt.
    free = KfHasFreeSpaceEx() ? KfFreeBytesEx(root) : kKfMaxInt;
  } else {
    switch (platform::drive_type(root)) {
      case platform::DriveType::removable: free = KfFreeBytesOfDisk(path); break;
      case platform::DriveType::fixed:
      case platform::DriveType::cdrom: free = KfFreeBytesByClusters(root); break;
      case platform::DriveType::remote: free = KfFreeBytesEx(root); break;
      default: free = -1; break;
    }
  }
  if (free == -1) return -1;
  // -1 stays the failure; any other negative value, or one above kKfMaxInt, is capped at
  // kKfMaxInt.
  if (free < 0 || free > kKfMaxInt) return kKfMaxInt;
  return free;
}

std::uint32_t KfLabelVolume(const std::string& label, char drive_letter) {
  // The root is "X:\" for the letter, and a label longer than 11 characters is cut.
  return platform::set_volume_label(std::string(1, drive_letter) + ":\\", label.substr(0, 11));
}

std::uint32_t KfLabelSpanDisk(char drive_letter, int number) {
  // %3.3d gives three digits, so number 7 gives "007" and the label fills its 11 characters
  // exactly.
  return KfLabelVolume(KfFormat("PKBACK# %3.3d", {static_cast<std::int64_t>(number)}), drive_letter);
}

std::string KfTempFileNameFor(const std::string& folder, bool create) {
  std::string base = KfFolderExists(folder) ? folder : platform::temp_folder();
  return platform::temp_file_name(base, "VMS", create ? 0 : 1);
}

std::string KfReserveTempFile(const std::string& folder) { return KfTempFileNameFor(folder, true); }

std::uint8_t KfPercentOf(std::int64_t done, std::int64_t total) {
  // No total gives 0, and done at or past the total gives 100, so the division below needs no
  // guard.
  if (total <= 0) return 0;
  if (done >= total) return 100;
  if (done <= 0) return 0;
  // Scaled down only where done times 100 would leave 64 bits.
  while (total > std::numeric_limits<std::int64_t>::max() / 100) {
    done >>= 8;
    total >>= 8;
  }
  // Rounds down: 50 of 200 gives 25, and 199 of 200 gives 99.
  return static_cast<std::uint8_t>(done * 100 / total);
}

namespace {

std::array<std::uint32_t, 256> crc32_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Eight shift steps per byte value, with 0xEDB88320 xored in whenever a 1 bit falls out.
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970 as a date-time value
constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

const std::array<std::uint32_t, 256> KfCrc32Table = crc32_table();

std::uint32_t KfCrc32Byte(std::uint8_t byte, std::uint32_t crc) {
  return KfCrc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

double KfUnixToDateTime(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay, rest = seconds % kSecondsPerDay;
  // A negative remainder moves into the day before: -1 second gives day -1 and 86399 seconds.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  return kUnixEpochDays + static_cast<double>(days) + static_cast<double>(rest) / kSecondsPerDay;
}

std::int64_t KfDateTimeToUnix(double date_time) {
  double whole = std::floor(date_time);
  std::int64_t days = static_cast<std::int64_t>(whole) - static_cast<std::int64_t>(kUnixEpochDays);
  // A date before 1970 keeps only its time of day.
  if (days < 0) days = 0;
  std::int64_t milliseconds = std::llround((date_time - whole) * kSecondsPerDay * 1000.0);
  std::int64_t seconds = milliseconds / 1000;
  // Rounding to milliseconds can reach a full day, so it is held at 86399 seconds. Example:
  // 25570.5 gives 86400 + 43200 = 129600.
  if (seconds >= kSecondsPerDay) seconds = kSecondsPerDay - 1;
  return days * kSecondsPerDay + seconds;
}

// Read-only gives 0444 and anything else 0744; KfUnixModeToAttr maps 0444 back to faReadOnly,
// since it lacks the 0200 bit, and 0744 to no attribute.
std::uint32_t KfAttrToUnixMode(std::uint32_t attributes) { return (attributes & faReadOnly) != 0 ? 0444 : 0744; }

std::uint32_t KfUnixModeToAttr(std::uint32_t mode) {
  std::uint32_t attributes = 0;
  // The type field picks faDirectory for 0x4000 and faSysFile for the five listed values; any
  // other type adds nothing.
  switch (mode & 0xF000) {
    case 0x4000: attributes = faDirectory; break;
    case 0x1000:
    case 0x2000:
    case 0x6000:
    case 0xA000:
    case 0xC000: attributes = faSysFile; break;
    default: break;
  }
  if ((mode & 0200) == 0) attributes |= faReadOnly;
  return attributes;
}

}  // namespace tarvel::archiver
