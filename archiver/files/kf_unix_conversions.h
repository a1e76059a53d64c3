#pragma once
// The conversions of the TAR and GZIP formats: Unix times to date-time values (days since 30 December
// 1899) and back, and file attributes to Unix modes and back.
// Nothing in Kofter calls these (it writes ZIP only): they come with the writer component's file
// helpers, which offer them to its TAR and GZIP code; that code is not part of this system, the
// helpers are.
#include <cstdint>

namespace tarvel::archiver {

double KfUnixToDateTime(std::int64_t seconds);
std::int64_t KfDateTimeToUnix(double date_time);
std::uint32_t KfAttrToUnixMode(std::uint32_t attributes);
std::uint32_t KfUnixModeToAttr(std::uint32_t mode);

}  // namespace tarvel::archiver
