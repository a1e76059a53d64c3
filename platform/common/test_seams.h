#pragma once
// The two places where tests reach into the layer: a dialog once it is on the screen, and a message box
// before the system shows it. The shipped programs set neither, so they show the system's own; the
// tests' support library builds its scripting on them (tests/support/dialog_script.h).
#include <functional>
#include <string>

#include "tarvel/platform/dialog.h"

namespace tarvel::platform::detail {

class DialogView;  // Win32: the dialog's window and its controls; POSIX shows no window

// Runs inside show_modal once the dialog is up, on the thread that shows it, with its view (null on
// POSIX). A dialog still open when it returns is closed as by its close box; what it throws closes the
// dialog the same way and leaves show_modal.
using ShownDialogSeam = std::function<void(DialogModel& model, DialogView* view)>;
void set_shown_dialog_seam(ShownDialogSeam seam);
// A copy, so that the seam may be replaced while it runs.
ShownDialogSeam shown_dialog_seam();

// While set, answers every message box in the system's place, from any thread.
using MessageBoxSeam = std::function<int(const std::string& text, const std::string& caption, unsigned type)>;
void set_message_box_seam(MessageBoxSeam seam);

}  // namespace tarvel::platform::detail
