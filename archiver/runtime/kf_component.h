#pragma once
// The class library's component: an owner that destroys what it owns, a component state, the call
// after the properties were loaded, and notifications when a component goes away. A component with an
// owner must be made with new: its owner deletes it.
#include <cstdint>
#include <string>
#include <vector>

#include "archiver/runtime/kf_runtime.h"

namespace tarvel::archiver {

enum TOperation : std::uint8_t { opInsert = 0, opRemove = 1 };

enum TComponentStateFlag : std::uint8_t { csLoading = 0, csReading = 1, csWriting = 2, csDestroying = 3 };

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  bool InState(TComponentStateFlag flag) const { return (state_ & (1u << flag)) != 0; }
  void SetState(TComponentStateFlag flag, bool on);

  // Called once the component's properties were read from a stream.
  virtual void Loaded();
  // A component went away (opRemove) or came (opInsert); passed on to every owned component.
  virtual void Notification(TComponent& component, TOperation operation);
  // From now on this component is told when the other one goes away, and the other when this does.
  void FreeNotification(TComponent& other);
  void RemoveFreeNotification(TComponent& other);

  std::string Name;
  std::int32_t Tag = 0;

 private:
  void Insert(TComponent& component);
  void Remove(TComponent& component);

  TComponent* owner_;
  std::uint32_t state_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
};

}  // namespace tarvel::archiver
