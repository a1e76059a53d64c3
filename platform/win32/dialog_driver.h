#pragma once
// The hands of a test on a shown Win32 dialog: every action goes through the real controls as the
// user's would, and what is shown is read back from them.
#include <memory>

#include "tarvel/platform/dialog.h"

namespace tarvel::platform::detail {

class DialogView;

std::unique_ptr<DialogDriver> make_window_driver(DialogView& view);

}  // namespace tarvel::platform::detail
