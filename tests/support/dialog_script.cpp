/*
 * Installs a test's dialog and message-box scripts into the layer's seams; an empty function
 * clears the seam.
 */
#include "dialog_script.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include "dialog_drivers.h"
#include "test_seams.h"

namespace tarvel::platform {

void set_dialog_script(DialogScript script) {
  if (!script) {
    detail::set_shown_dialog_seam(nullptr);
    return;
  }
  // Each shown dialog gets a fresh driver that lives only while the script runs, so a script must
  // not keep its reference.
  detail::set_shown_dialog_seam([script = std::move(script)](DialogModel& model, detail::DialogView* view) {
    const std::unique_ptr<DialogDriver> driver = make_dialog_driver(model, view);
    script(*driver);
  });
}

void set_message_box_script(MessageBoxScript script) { detail::set_message_box_seam(std::move(script)); }

void require_usable(const Control& control) {
  if (!control.usable()) throw std::logic_error("control " + control.name() + " cannot be reached");
}

}  // namespace tarvel::platform
