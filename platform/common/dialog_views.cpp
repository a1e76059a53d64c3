#include "dialog_views.h"

#include <utility>

namespace tarvel::platform {
namespace {

DialogScript& script_slot() {
  static DialogScript script;
  return script;
}

}  // namespace

void set_dialog_script(DialogScript script) { script_slot() = std::move(script); }

namespace detail {

DialogScript current_dialog_script() { return script_slot(); }

void require_usable(const Control& control) {
  if (!control.usable()) throw std::logic_error("control " + control.name() + " cannot be reached");
}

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
      if (control->usable()) control->click();
      return;
    }
  model.close(kModalCancel);
}

}  // namespace detail
}  // namespace tarvel::platform
