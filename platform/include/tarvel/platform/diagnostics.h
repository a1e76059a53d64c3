#pragma once
// Notes on trouble that the program survives (a connection lost to a shortage of descriptors, memory
// or threads) for whoever watches it: one line each on standard error, on both backends.
#include <string>

namespace tarvel::platform {

void log_diagnostic(const std::string& line);

}  // namespace tarvel::platform
