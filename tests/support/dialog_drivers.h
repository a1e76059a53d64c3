#pragma once
// The backend's driver of a shown dialog: Win32 works its real controls, POSIX the model alone.
#include <memory>

#include "dialog_script.h"

namespace tarvel::platform {

namespace detail {
class DialogView;
}

// view: the shown dialog's window (null on POSIX).
std::unique_ptr<DialogDriver> make_dialog_driver(DialogModel& model, detail::DialogView* view);

// Throws std::logic_error when a user could not reach the control.
void require_usable(const Control& control);

}  // namespace tarvel::platform
