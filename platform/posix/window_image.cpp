/*
 * On POSIX no window image is saved; the call always returns false.
 */
#include "tarvel/platform/window_image.h"

namespace tarvel::platform {

bool save_window_image(WindowHandle, const std::string&) { return false; }

}  // namespace tarvel::platform
