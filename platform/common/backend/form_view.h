#pragma once
// What a backend does for a form: its window.
#include <memory>

#include "tarvel/platform/form.h"

namespace tarvel::platform {

class FormView {
 public:
  virtual ~FormView() = default;
  virtual WindowHandle handle() const = 0;
  virtual void place() = 0;  // the form's left and top
  virtual void set_shown(bool shown) = 0;
  virtual void repaint() = 0;
  virtual void changed(const FormPart& part, bool now) = 0;
  virtual void screen_size(int& width, int& height) const = 0;
};

// Makes the form's window.
std::unique_ptr<FormView> make_form_view(Form& form);

}  // namespace tarvel::platform
