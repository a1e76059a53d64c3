#pragma once
// The operating system's own message box, for the backends that have one.
#include <string>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

int system_message_box(const std::string& text, const std::string& caption, unsigned type, WindowHandle owner);

}  // namespace tarvel::platform
