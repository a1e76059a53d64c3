#include "tarvel/platform/diagnostics.h"

#include <cstdio>

namespace tarvel::platform {

void log_diagnostic(const std::string& line) {
  // One write of the whole line, so that notes from several threads do not interleave.
  const std::string block = "tarvel: " + line + "\n";
  std::fwrite(block.data(), 1, block.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tarvel::platform
