#pragma once
// Helpers that the archive code shares: the archive lock, finding files by wildcard masks, the path
// rules behind stored names, drives, free space and volume labels, temporary names, the CRC-32 table,
// file attributes, percentages and the TAR and GZIP conversions. All paths are Windows paths.
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tarvel/platform/file_details.h"

namespace tarvel::archiver {

// Held by the archive for every busy bracket; the same thread may hold it several times, each hold
// released by one Hold(false).
class TKfPadLock {
 public:
  void Hold(bool take);
  int Count() const { return count_; }

 private:
  std::recursive_mutex section_;
  int count_ = 0;
};

// Makes a folder current for a scope when it is set (EInOutError when that fails), and the remembered
// one current again however the scope ends.
class TKfFolderScope {
 public:
  explicit TKfFolderScope(const std::string& folder);
  ~TKfFolderScope();
  TKfFolderScope(const TKfFolderScope&) = delete;
  TKfFolderScope& operator=(const TKfFolderScope&) = delete;

 private:
  bool active_;
  std::string remembered_;
};

constexpr std::int64_t kKfMaxInt = 2147483647;

// DOS attribute bits; 63 admits every kind of entry in a search.
constexpr std::uint32_t faReadOnly = 0x01;
constexpr std::uint32_t faHidden = 0x02;
constexpr std::uint32_t faSysFile = 0x04;
constexpr std::uint32_t faVolumeID = 0x08;
constexpr std::uint32_t faDirectory = 0x10;
constexpr std::uint32_t faArchive = 0x20;
constexpr std::uint32_t faAnyFile = 0x3F;

// The run time's file-name helpers: the folder part ends with the last "\" or ":", the extension starts
// at the last "." of the name, the drive is "X:" or a share's "\\server\share".
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);
std::string ExtractFileDrive(const std::string& path);
std::string ChangeFileExt(const std::string& path, const std::string& extension);
std::string KfAsciiUpperCase(const std::string& text);

// Finding files.
void KfCollectFiles(const std::string& mask, std::uint32_t attributes, std::vector<std::string>& list, bool recurse);
void KfCollectFilesForMasks(const std::string& masks, std::uint32_t attributes, std::vector<std::string>& list,
                            bool recurse);
// The name from its index against the pattern from its index (both from 0).
bool KfWildcardMatch(const std::string& name, std::size_t name_index, const std::string& pattern,
                     std::size_t pattern_index);
bool KfFolderExists(const std::string& path);
std::int64_t KfSizeOfFile(const std::string& path);
std::int64_t KfReadFileAttr(const std::string& path);
std::uint32_t KfWriteFileAttr(const std::string& path, std::uint32_t attributes);

// Paths. Kinds: 0 a bare name, 1 a relative path, 2 an absolute path (a drive, or a share).
int KfClassifyPath(const std::string& path);
std::string KfWithBackslash(const std::string& path);
std::size_t KfNthBackslashPos(const std::string& text, int n);
void KfSplitPath(const std::string& path, std::string& drive, std::string& folder, std::string& name);
std::vector<std::string> KfSplitFolders(const std::string& folder);
void KfRemoveDrive(std::string& path);
void KfStripDotDots(std::string& path);
void KfToForwardSlashes(std::string& path);
void KfToBackslashes(std::string& path);
// The path with "." parts dropped, "name\.." pairs resolved and runs of "\" made one; a share's leading
// "\\" and the leading ".." parts of a relative path stay.
std::string KfTidyPath(const std::string& path);
// A name read from an archive made safe to use below a folder: "/" made "\", no drive or share, no
// empty, "." or ".." part, and ":" and control characters replaced by "_". A final "\" stays.
std::string KfSafeRelativePath(const std::string& name);
std::string KfShortPathOf(const std::string& path);
std::string KfPreferShortName(const platform::FoundEntry& entry);
void KfSpanFileName(std::string& name, std::uint16_t span_number);
void KfMakeFolderPath(const std::string& path);

// Drives, free space and labels. Free space is in bytes, at most kKfMaxInt; -1 when unknown.
char KfDriveLetterOf(const std::string& path);
bool KfIsOnRemovableDrive(const std::string& path);
std::int64_t KfDriveFreeSpace(const std::string& path);
std::int64_t KfFreeBytesByClusters(const std::string& root);
std::int64_t KfFreeBytesEx(const std::string& path);
std::int64_t KfFreeBytesOfDisk(const std::string& path);
bool KfHasFreeSpaceEx();
std::uint32_t KfLabelVolume(const std::string& label, char drive_letter);
std::uint32_t KfLabelSpanDisk(char drive_letter, int number);

// Temporary files, named with the prefix "VMS" in the folder (the system's temporary folder when the
// folder does not exist). With create the file is made, empty, under a new name.
std::string KfTempFileNameFor(const std::string& folder, bool create);
std::string KfReserveTempFile(const std::string& folder);

// 0 to 100; 0 for a total of 0 or less.
std::uint8_t KfPercentOf(std::int64_t done, std::int64_t total);

// The table of the standard CRC-32 (reflected polynomial 0xEDB88320) and one step of it.
extern const std::array<std::uint32_t, 256> KfCrc32Table;
std::uint32_t KfCrc32Byte(std::uint8_t byte, std::uint32_t crc);

// TAR and GZIP conversions; date-time values count days since 30 December 1899.
double KfUnixToDateTime(std::int64_t seconds);
std::int64_t KfDateTimeToUnix(double date_time);
std::uint32_t KfAttrToUnixMode(std::uint32_t attributes);
std::uint32_t KfUnixModeToAttr(std::uint32_t mode);

}  // namespace tarvel::archiver
