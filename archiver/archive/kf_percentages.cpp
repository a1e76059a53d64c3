#include "archiver/archive/kf_percentages.h"

#include <limits>

namespace tarvel::archiver {

std::uint8_t KfPercentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 0;
  if (done >= total) return 100;
  if (done <= 0) return 0;
  // Scaled down only where done times 100 would leave 64 bits.
  while (total > std::numeric_limits<std::int64_t>::max() / 100) {
    done >>= 8;
    total >>= 8;
  }
  return static_cast<std::uint8_t>(done * 100 / total);
}

}  // namespace tarvel::archiver
