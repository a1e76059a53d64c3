// The portable face of the screenshot that the dialog tests take too.
#include "tarvel/platform/window_image.h"

#include <windows.h>

#include "screenshot.h"

namespace tarvel::platform {

bool save_window_image(WindowHandle window, const std::string& png_path) {
  HWND handle = static_cast<HWND>(window);
  return handle && IsWindow(handle) && detail::save_window_image(handle, png_path);
}

}  // namespace tarvel::platform
