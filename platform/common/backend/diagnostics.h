#pragma once
// The backends' side of diagnostics.h: where a finished note goes.
#include <string>

namespace tarvel::platform::detail {

// Writes the note, a whole line ending in a newline, in one piece to each of the system's channels.
void write_diagnostic(const std::string& block);

}  // namespace tarvel::platform::detail
