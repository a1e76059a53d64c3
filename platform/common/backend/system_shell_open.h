#pragma once
// The backend's own "open" of an address.
#include <string>
#include <system_error>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

std::error_code system_shell_open(const std::string& address, WindowHandle owner);

}  // namespace tarvel::platform
