#include "plugin/library/media_entry.h"

#include <cmath>

namespace tarvel::plugin {
namespace {

constexpr long double kTicksPerDay = 864000000000.0L;
constexpr long double kDaysFrom1601To1899 = 109205.0L;

}  // namespace

TFilePackPtr TFilePack::Create(std::string name, std::string path, std::int32_t size, std::int32_t attr,
                               std::uint64_t file_time) {
  auto pack = std::make_shared<TFilePack>();
  pack->Name = std::move(name);
  pack->Path = std::move(path);
  pack->Size = size;
  pack->Attr = attr;
  pack->FileTime = file_time;
  pack->DateTime = FileTimeToDate(file_time);
  return pack;
}

TFilePackPtr TFilePack::CreateFromDateTime(std::string name, std::string path, std::int32_t size,
                                           std::int32_t attr, double date_time) {
  auto pack = std::make_shared<TFilePack>();
  pack->Name = std::move(name);
  pack->Path = std::move(path);
  pack->Size = size;
  pack->Attr = attr;
  pack->FileTime = DateToFileTime(date_time);
  pack->DateTime = date_time;
  return pack;
}

double FileTimeToDate(std::uint64_t file_time) {
  // The quotient in extended precision, rounded to a double before the offset is taken off, so that the
  // values match those the database files have always held.
  const long double days = static_cast<long double>(static_cast<std::int64_t>(file_time)) / kTicksPerDay;
  return static_cast<double>(days) - static_cast<double>(kDaysFrom1601To1899);
}

bool DateFitsFileTime(double date_time) {
  if (!std::isfinite(date_time)) return false;
  const long double ticks = std::nearbyint((static_cast<long double>(date_time) + kDaysFrom1601To1899) * kTicksPerDay);
  // 2^63: the first tick count that a signed 64-bit file time cannot hold.
  return ticks >= 0.0L && ticks < 9223372036854775808.0L;
}

std::uint64_t DateToFileTime(double date_time) {
  // nearbyint rounds halves to even in the default rounding mode.
  const long double ticks = (static_cast<long double>(date_time) + kDaysFrom1601To1899) * kTicksPerDay;
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::nearbyint(ticks)));
}

}  // namespace tarvel::plugin
