#include "backend/diagnostics.h"

#include <cstdio>

namespace tarvel::platform::detail {

void write_diagnostic(const std::string& block) {
  // One write of the whole line, so that notes from several threads do not interleave.
  std::fwrite(block.data(), 1, block.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tarvel::platform::detail
