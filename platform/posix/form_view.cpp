// POSIX has no screen: the form's window is an entry among the layer's top-level windows, with its
// shown state and its procedure, and painting is left to tests that paint parts on a canvas of their own.
#include "backend/form_view.h"
#include "tarvel/platform/top_level_windows.h"
#include "top_level_registry.h"

namespace tarvel::platform {

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

class ModelFormView final : public FormView {
 public:
  explicit ModelFormView(Form& form) : window_(detail::add_top_level_window(form.caption())) {}
  ~ModelFormView() override { detail::remove_top_level_window(window_); }

  WindowHandle handle() const override { return window_; }
  void place() override {}
  void set_shown(bool shown) override { show_window(window_, shown ? ShowCommand::show_normal : ShowCommand::hide); }
  void repaint() override {}
  void changed(const FormPart&, bool) override {}
  void screen_size(int& width, int& height) const override {
    width = kScreenWidth;
    height = kScreenHeight;
  }

 private:
  WindowHandle window_;
};

}  // namespace

ColourValue system_highlight_colour() { return 0x00800000; }  // navy: red 0, green 0, blue 128

std::unique_ptr<FormView> make_form_view(Form& form) { return std::make_unique<ModelFormView>(form); }

}  // namespace tarvel::platform
