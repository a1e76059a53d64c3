#pragma once
// TNoTask: keeps its program off the task bar. It hides the application's own top-level window (the
// one with the task-bar button) and hides it again whenever its owner form is shown, by taking over the
// owner form's window procedure.
#include <memory>
#include <stdexcept>

#include "tarvel/platform/top_level_windows.h"
#include "updater/components.h"

namespace tarvel::updater {

// Raised only while a form is being designed.
class TFormNotOwner : public std::runtime_error {
 public:
  TFormNotOwner() : std::runtime_error("The owner of TNoTask Component is not a TForm") {}
};
class TDuplicateComponent : public std::runtime_error {
 public:
  TDuplicateComponent() : std::runtime_error("There is already a TNoTask component on this Form") {}
};

class TNoTask : public TComponent {
 public:
  // Hooks the owner form (making its window). An owner that is not a form fails with std::bad_cast.
  explicit TNoTask(TComponent* owner, bool designing = false);
  ~TNoTask() override;  // unhooks

  void Loaded() override;

  bool HideForm() const { return ReadHideForm(); }
  void SetHideForm(bool value) { WriteHideForm(value); }

 private:
  bool ReadHideForm() const { return FHideForm; }
  void WriteHideForm(bool value);
  void UpdateTaskWindow();
  void HookOwner();
  void UnhookOwner();
  std::intptr_t OwnerWndProc(platform::WindowHandle window, unsigned message, std::uintptr_t wparam,
                             std::intptr_t lparam);

  bool FHideForm = true;
  platform::WindowProcedureAddress FOldWndProc = nullptr;  // the owner's procedure before the hook
  std::unique_ptr<platform::WindowProcedureStub> FNewWndProc;  // routes the owner's messages here
  platform::WindowHandle hooked_window_ = nullptr;
};

}  // namespace tarvel::updater
