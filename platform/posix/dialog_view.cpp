// POSIX has no dialog window: a shown dialog closes at once, as by its close box, after the test's
// script (if any) has worked on the model directly.
#include <stdexcept>

#include "dialog_views.h"
#include "tarvel/platform/dialog.h"
#include "tarvel/platform/message_box.h"

namespace tarvel::platform {
namespace {

class ModelDriver final : public DialogDriver {
 public:
  explicit ModelDriver(DialogModel& model) : model_(model) {}

  DialogModel& model() override { return model_; }

  void type(const std::string& name, const std::string& text) override {
    Control& control = reachable(name);
    if (control.kind() != ControlKind::Edit && control.kind() != ControlKind::SpinEdit)
      throw std::logic_error("cannot type into " + name);
    control.type(text);
  }

  void leave(const std::string& name) override { reachable(name).leave(); }
  void click(const std::string& name) override { reachable(name).click(); }
  void choose(const std::string& name, int index) override { reachable(name).choose(index); }
  void press_enter() override { detail::press_enter(model_); }
  void press_escape() override { detail::press_escape(model_); }
  void close_box() override { model_.close(kModalCancel); }

  ShownControl shown(const std::string& name) override {
    const Control& control = model_.control(name);
    ShownControl shown;
    bool typed = control.kind() == ControlKind::Edit || control.kind() == ControlKind::SpinEdit;
    shown.text = typed ? control.text() : control.caption();
    shown.enabled = control.shown_enabled();
    shown.masked = control.masked();
    shown.checked = control.checked();
    shown.selected = control.selected();
    shown.items = control.items();
    return shown;
  }

  WindowHandle drawn_window() override { return nullptr; }


 private:
  Control& reachable(const std::string& name) {
    Control& control = model_.control(name);
    detail::require_usable(control);
    return control;
  }

  DialogModel& model_;
};

bool cursor_is_busy = false;

}  // namespace

int show_modal(DialogModel& model, std::error_code& error, WindowHandle) {
  error.clear();
  model.open();
  if (DialogScript script = detail::current_dialog_script()) {
    ModelDriver driver(model);
    try {
      script(driver);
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
