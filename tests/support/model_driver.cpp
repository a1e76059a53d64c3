// POSIX shows no window: the driver works on the model directly, as the user's input would.
#include <memory>
#include <stdexcept>

#include "dialog_drivers.h"
#include "dialog_views.h"

namespace tarvel::platform {
namespace {

// Acts on the model as input would. Each action first passes through reachable, so a control that
// require_usable rejects throws std::logic_error before anything changes.
class ModelDriver final : public DialogDriver {
 public:
  explicit ModelDriver(DialogModel& model) : model_(model) {}

  DialogModel& model() override { return model_; }

  void type(const std::string& name, const std::string& text) override {
    Control& control = reachable(name);
    // Only edits and spin edits take typed text; any other kind throws rather than change.
    if (control.kind() != ControlKind::Edit && control.kind() != ControlKind::SpinEdit)
      throw std::logic_error("cannot type into " + name);
    control.type(text);
  }

  void leave(const std::string& name) override { reachable(name).leave(); }
  void click(const std::string& name) override { reachable(name).click(); }
  void choose(const std::string& name, int index) override { reachable(name).choose(index); }
  void press_enter() override { detail::press_enter(model_); }
  void press_escape() override { detail::press_escape(model_); }
  // Ends the modal run with kModalCancel, whatever the dialog's own buttons would give.
  void close_box() override { model_.close(kModalCancel); }

  // Reads the model with no usability check, so hidden or disabled controls can still be
  // inspected. cut_width stays 0 since nothing is drawn.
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
    require_usable(control);
    return control;
  }

  DialogModel& model_;
};

}  // namespace

// The view pointer is ignored.
std::unique_ptr<DialogDriver> make_dialog_driver(DialogModel& model, detail::DialogView*) {
  return std::make_unique<ModelDriver>(model);
}

}  // namespace tarvel::platform
