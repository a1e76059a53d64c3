#pragma once
// What the two dialog views share: the test's script, and the keys that a dialog answers the same way
// on every backend.
#include <stdexcept>

#include "tarvel/platform/dialog.h"

namespace tarvel::platform::detail {

// The script set by set_dialog_script, copied, so that a script may replace it while it runs.
DialogScript current_dialog_script();

// Throws std::logic_error when a user could not reach the control.
void require_usable(const Control& control);

// Enter clicks the default button when it can be reached.
void press_enter(DialogModel& model);
// Escape clicks the cancel button when it can be reached; a dialog without one closes with Cancel.
void press_escape(DialogModel& model);

}  // namespace tarvel::platform::detail
