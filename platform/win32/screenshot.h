#pragma once
// What the screen shows of a window, as a PNG file.
#include <windows.h>

#include <string>

namespace tarvel::platform::detail {

// The window's rectangle as the screen shows it now, frame included; false when there is nothing to
// take or the file cannot be written.
bool save_window_image(HWND window, const std::string& png_path);

}  // namespace tarvel::platform::detail
