// POSIX has no dialog window: a shown dialog closes at once, as by its close box, after a test's seam
// (if any) has worked on the model directly.
#include "tarvel/platform/dialog.h"
#include "tarvel/platform/message_box.h"
#include "test_seams.h"

namespace tarvel::platform {
namespace {

bool cursor_is_busy = false;

}  // namespace

int show_modal(DialogModel& model, std::error_code& error, WindowHandle) {
  error.clear();
  model.open();
  if (const detail::ShownDialogSeam seam = detail::shown_dialog_seam()) {
    try {
      seam(model, nullptr);
    } catch (...) {
      model.close(kModalCancel);
      throw;
    }
  }
  model.close(kModalCancel);
  return model.result();
}

DialogServices system_dialog_services() {
  DialogServices services;
  services.pick_folder = [](const std::string&, const std::string&) { return std::optional<std::string>(); };
  services.pick_colour = [](ColourValue) { return std::optional<ColourValue>(); };
  services.cursor_busy = [] { return cursor_is_busy; };
  services.set_cursor_busy = [](bool busy) { cursor_is_busy = busy; };
  services.message_box = [](const std::string& text, const std::string& caption, unsigned type) {
    return message_box(text, caption, type);
  };
  return services;
}

}  // namespace tarvel::platform
