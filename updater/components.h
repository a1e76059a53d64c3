#pragma once
// The few pieces of the class library that the notifier's components stand on: a component with an
// owner that lists what it owns, and a form that is a component and shows a layer form.
#include <string>
#include <vector>

#include "tarvel/platform/form.h"

namespace tarvel::updater {

class TComponent {
 public:
  // Entered in the owner's list (no owner: none). designing: the component is being laid out in the
  // development environment, not running in a program.
  explicit TComponent(TComponent* owner, bool designing = false);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  bool Designing() const { return designing_; }
  // After the owner form has been read from its description.
  virtual void Loaded() {}

 private:
  TComponent* owner_;
  bool designing_;
  std::vector<TComponent*> components_;
};

// A form: the layer's form with the class library's habits. The main form's closing ends the program's
// message loop.
class TForm : public TComponent {
 public:
  TForm(std::string caption, int client_width, int client_height, bool is_main_form);

  platform::Form& Form() { return form_; }
  platform::WindowHandle Handle() { return form_.handle(); }
  // Runs Loaded of every owned component, as reading the form's description ends.
  void LoadComponents();
  void Show() { form_.show(); }
  void Hide() { form_.hide(); }
  void Close() { form_.close(); }

 private:
  platform::Form form_;
};


}  // namespace tarvel::updater
