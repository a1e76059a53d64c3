#pragma once
// The operating system's own message box, where there is one to show.
#include <optional>
#include <string>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform::detail {

// The box shown and its answer; nothing where none is to be shown: POSIX has no box, and on Win32 the
// environment variable TARVEL_MESSAGEBOX=stderr asks for boxes on standard error instead.
std::optional<int> system_message_box(const std::string& text, const std::string& caption, unsigned type,
                                      WindowHandle owner);

}  // namespace tarvel::platform::detail
