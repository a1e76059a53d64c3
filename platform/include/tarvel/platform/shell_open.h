#pragma once
// The desktop's "open" of an address (a web page), shown normally. Win32: ShellExecuteW with the verb
// "open". POSIX: xdg-open, when it is on the PATH. With the environment variable TARVEL_SHELLOPEN=stderr,
// on either backend, nothing is opened: the line "[shell open] <address>\n" goes to stderr instead, so
// automated runs can see what would have been opened.
#include <string>
#include <system_error>

#include "tarvel/platform/message_window.h"

namespace tarvel::platform {

// The address is ANSI text. Success means the shell took the request, not that a page came up.
[[nodiscard]] std::error_code shell_open(const std::string& address, WindowHandle owner = nullptr);

}  // namespace tarvel::platform
