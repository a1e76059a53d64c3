/*
 * Takes over its owner form's window procedure so that each time the form is shown, the
 * application's top-level window is hidden again, or restored when HideForm is false. The
 * constructor puts the hook in and the destructor takes it out. Every message still reaches the
 * form's earlier procedure.
 */
#include "updater/no_task.h"

#include <typeinfo>

#include "tarvel/platform/application.h"
#include "tarvel/platform/message_hook.h"

namespace tarvel::updater {

TNoTask::TNoTask(TComponent* owner, bool designing) : TComponent(owner, designing) {
  if (Designing()) {
    // Checked only while designing; at run time a non-form owner fails later, in HookOwner's cast.
    if (!dynamic_cast<TForm*>(owner)) throw TFormNotOwner();
    int count = 0;
    for (TComponent* component : owner->Components())
      if (dynamic_cast<TNoTask*>(component)) ++count;
    if (count > 1) throw TDuplicateComponent();
  }
  HookOwner();
}

TNoTask::~TNoTask() { UnhookOwner(); }

void TNoTask::Loaded() {
  TComponent::Loaded();
  if (!Designing()) UpdateTaskWindow();
}

void TNoTask::WriteHideForm(bool value) {
  FHideForm = value;
  UpdateTaskWindow();
}

// Found by the application's title, so another top-level window of that title may be found first.
void TNoTask::UpdateTaskWindow() {
  platform::WindowHandle window = platform::find_top_level_window(platform::application_title());
  if (!window) return;
  platform::show_window(window, FHideForm ? platform::ShowCommand::hide : platform::ShowCommand::restore);
}

void TNoTask::HookOwner() {
  if (!Owner()) return;
  TForm& form = dynamic_cast<TForm&>(*Owner());  // the class library's invalid type-cast
  hooked_window_ = form.Handle();
  // Saved before the new procedure goes in, so OwnerWndProc can pass every message on and
  // UnhookOwner can put it back.
  FOldWndProc = platform::window_procedure(hooked_window_);
  FNewWndProc = std::make_unique<platform::WindowProcedureStub>(
      [this](platform::WindowHandle window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
        return OwnerWndProc(window, message, wparam, lparam);
      });
  platform::set_window_procedure(hooked_window_, FNewWndProc->address());
}

void TNoTask::UnhookOwner() {
  if (Owner() && FOldWndProc) platform::set_window_procedure(hooked_window_, FOldWndProc);
  // The stub is freed only after the old procedure is back, because the window calls through it
  // until then.
  FNewWndProc.reset();
  FOldWndProc = nullptr;
  hooked_window_ = nullptr;
}

std::intptr_t TNoTask::OwnerWndProc(platform::WindowHandle window, unsigned message, std::uintptr_t wparam,
                                    std::intptr_t lparam) {
  if (!Owner()) return 0;
  // A non-zero wparam means the form is being shown, not hidden.
  if (message == platform::kWmShowWindow && wparam != 0) UpdateTaskWindow();
  return platform::call_window_procedure(FOldWndProc, hooked_window_, message, wparam, lparam);
}

}  // namespace tarvel::updater
