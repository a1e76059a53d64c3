/*
 * Implements the owner bookkeeping and the form wrapper. A component enters itself in its owner's
 * list when built and takes itself out when destroyed. A main form's closing posts a quit message.
 * LoadComponents calls Loaded on every owned component.
 */
#include "updater/components.h"

#include <algorithm>

#include "tarvel/platform/message_window.h"

namespace tarvel::updater {

TComponent::TComponent(TComponent* owner, bool designing) : owner_(owner), designing_(designing) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  if (!owner_) return;
  auto& list = owner_->components_;
  // Erase-remove drops every entry of this component, so its owner never keeps a dangling pointer.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

TForm::TForm(std::string caption, int client_width, int client_height, bool is_main_form)
    : TComponent(nullptr), form_(std::move(caption), client_width, client_height) {
  if (is_main_form) form_.on_close = [] { platform::post_quit_message(0); };
}

void TForm::LoadComponents() {
  // Iterating over a copy keeps the loop valid even if a Loaded call adds or removes components.
  const std::vector<TComponent*> owned = Components();
  for (TComponent* component : owned) component->Loaded();
}

}  // namespace tarvel::updater
