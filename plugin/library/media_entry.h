#pragma once
// TFilePack, the media entry of the whole plug-in: one playlist found by the scanner or read from the
// database. Entries are immutable and shared (the scanner, the media lists and pages being built hold
// the same objects), so an entry stays valid as long as anybody still refers to it.
#include <cstdint>
#include <memory>
#include <string>

namespace tarvel::plugin {

struct TFilePack {
  // FileTime is ticks of 100 ns since 1 January 1601 (UTC as the listing reports it); DateTime is the
  // same instant in days since 30 December 1899, with no time-zone change. Each constructor sets one
  // from the other.
  static std::shared_ptr<const TFilePack> Create(std::string name, std::string path, std::int32_t size,
                                                 std::int32_t attr, std::uint64_t file_time);
  static std::shared_ptr<const TFilePack> CreateFromDateTime(std::string name, std::string path,
                                                             std::int32_t size, std::int32_t attr,
                                                             double date_time);

  std::string Name;         // without folder
  std::string Path;         // the folder that holds it, ending in one "\"
  std::int32_t Size = 0;    // low 32 bits of the byte size; 0 for a folder
  std::int32_t Attr = 0;    // the listing's attribute bits; 0 when read from the database
  std::uint64_t FileTime = 0;
  double DateTime = 0.0;
};

using TFilePackPtr = std::shared_ptr<const TFilePack>;

double FileTimeToDate(std::uint64_t file_time);
// Defined only for dates that DateFitsFileTime accepts.
std::uint64_t DateToFileTime(double date_time);
// A finite date from 1 January 1601 on whose ticks fit a signed 64-bit file time.
bool DateFitsFileTime(double date_time);

}  // namespace tarvel::plugin
