#pragma once
// The percentages of progress reports.
#include <cstdint>

namespace tarvel::archiver {

// 0 to 100; 0 for a total of 0 or less.
std::uint8_t KfPercentOf(std::int64_t done, std::int64_t total);

}  // namespace tarvel::archiver
