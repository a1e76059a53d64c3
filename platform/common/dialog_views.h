#pragma once
// The keys that a dialog answers the same way on every backend.
#include "tarvel/platform/dialog.h"

namespace tarvel::platform::detail {

// Enter clicks the default button when it can be reached.
void press_enter(DialogModel& model);
// Escape clicks the cancel button when it can be reached; a dialog without one closes with Cancel.
void press_escape(DialogModel& model);

}  // namespace tarvel::platform::detail
