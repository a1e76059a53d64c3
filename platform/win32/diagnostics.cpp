#include <windows.h>

#include <cstdio>

#include "backend/diagnostics.h"

namespace tarvel::platform::detail {

void write_diagnostic(const std::string& block) {
  // Inside the player standard error goes nowhere; the debug output is where a DLL's notes are read.
  OutputDebugStringA(block.c_str());
  std::fwrite(block.data(), 1, block.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tarvel::platform::detail
