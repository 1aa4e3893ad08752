/*
 * Keeps both ends of ownership in step: construction lists a component with its owner, and
 * destruction deletes what it owns before taking it off that list.
 */
#include "toolkit/classes.h"

#include <algorithm>

namespace tk {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

// Each deleted child erases itself from components_, which is what ends the loop.
void TComponent::DestroyComponents() {
  while (!components_.empty()) delete components_.back();
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  auto it = std::find_if(components_.begin(), components_.end(),
                         [name](const TComponent* c) { return c->Name() == name; });
  return it == components_.end() ? nullptr : *it;
}

void TComponent::RemoveComponent(TComponent* component) { std::erase(components_, component); }

}  // namespace tk
