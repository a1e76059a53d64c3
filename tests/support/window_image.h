#pragma once
// What the screen shows of a window, as a PNG file: for tests that leave an image a person can look at.
#include <string>

#include "tarvel/platform/message_window.h"

namespace tarvel::test {

// The window's rectangle as the screen shows it now (other windows over it, and its frame, included).
// False when there is no window or screen to take it from (always on POSIX) or the file cannot be written.
bool save_window_image(platform::WindowHandle window, const std::string& png_path);

}  // namespace tarvel::test
