/*
 * Keeps each owned component in its owner's list, so deleting the owner deletes all of them; the
 * constructor enters a component in that list and the destructor takes it out. Free notifications
 * are kept in pairs, each side listing the other, so that either side's destruction can tell the
 * other and unlink both lists.
 */
#include "archiver/runtime/kf_component.h"

#include <algorithm>

namespace tarvel::archiver {

namespace {

// Removes only the first match, and nothing when the pointer is absent.
void erase_one(std::vector<TComponent*>& list, TComponent* component) {
  auto found = std::find(list.begin(), list.end(), component);
  if (found != list.end()) list.erase(found);
}

}  // namespace

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->Insert(*this);
}

TComponent::~TComponent() {
  SetState(csDestroying, true);
  // Each partner is unlinked on both sides before it is told, so its Notification no longer finds
  // this component in its list.
  while (!free_notifies_.empty()) {
    TComponent* other = free_notifies_.back();
    free_notifies_.pop_back();
    erase_one(other->free_notifies_, this);
    other->Notification(*this, opRemove);
  }
  while (!components_.empty()) delete components_.back();
  if (owner_ != nullptr) owner_->Remove(*this);
}

void TComponent::SetState(TComponentStateFlag flag, bool on) {
  state_ = on ? (state_ | (1u << flag)) : (state_ & ~(1u << flag));
}

void TComponent::Loaded() { SetState(csLoading, false); }

void TComponent::Notification(TComponent& component, TOperation operation) {
  if (operation == opRemove) RemoveFreeNotification(component);
  // A copy is walked, because a handler may insert or remove owned components while the loop runs.
  for (TComponent* owned : std::vector<TComponent*>(components_))
    if (owned != &component) owned->Notification(component, operation);
}

void TComponent::FreeNotification(TComponent& other) {
  if (&other == this) return;
  if (std::find(free_notifies_.begin(), free_notifies_.end(), &other) == free_notifies_.end()) {
    free_notifies_.push_back(&other);
    other.free_notifies_.push_back(this);
  }
}

void TComponent::RemoveFreeNotification(TComponent& other) {
  erase_one(free_notifies_, &other);
  erase_one(other.free_notifies_, this);
}

void TComponent::Insert(TComponent& component) {
  components_.push_back(&component);
  Notification(component, opInsert);
}

void TComponent::Remove(TComponent& component) {
  erase_one(components_, &component);
  Notification(component, opRemove);
}

}  // namespace tarvel::archiver
