/*
 * Implements entity copying and teardown by walking the drawable list and delegating to each
 * drawable's clone, releaseMesh and resetGeometry.
 */
#include "engine/Entity.h"

namespace Grael {

Entity& Entity::copyFrom(const Entity& other, bool deep) {
  if (&other == this) return *this;
  drawables_.clear();
  transform_ = other.transform_;
  drawables_.reserve(other.drawables_.size());
  // Null entries stay null, so positions still match the source.
  for (const DrawablePtr& d : other.drawables_) drawables_.push_back(d ? DrawablePtr(d->clone(deep)) : nullptr);
  return *this;
}

void Entity::release(bool unloadMeshes) {
  if (unloadMeshes)
    for (const DrawablePtr& d : drawables_)
      if (d) d->releaseMesh();
  drawables_.clear();
}

void Entity::resetDrawables() {
  for (const DrawablePtr& d : drawables_)
    if (d) d->resetGeometry();
}

}  // namespace Grael
