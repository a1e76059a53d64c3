/*
 * Keeps one process-wide shown-dialog seam in a function-local static and maps Enter and Escape
 * onto the model's buttons in creation order.
 */
#include "dialog_views.h"

#include <utility>

#include "test_seams.h"

namespace tarvel::platform::detail {
namespace {

ShownDialogSeam& seam_slot() {
  static ShownDialogSeam seam;
  return seam;
}

}  // namespace

void set_shown_dialog_seam(ShownDialogSeam seam) { seam_slot() = std::move(seam); }

ShownDialogSeam shown_dialog_seam() { return seam_slot(); }

void press_enter(DialogModel& model) {
  for (const auto& control : model.controls())
    if (control->kind() == ControlKind::Button && control->is_default() && control->usable()) {
      control->click();
      return;
    }
}

void press_escape(DialogModel& model) {
  for (const auto& control : model.controls())
    if (control->kind() == ControlKind::Button && control->is_cancel()) {
      // Only the first cancel button counts: when it is unusable, Escape does nothing rather than
      // close with Cancel.
      if (control->usable()) control->click();
      return;
    }
  model.close(kModalCancel);
}

}  // namespace tarvel::platform::detail
