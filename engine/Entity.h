#pragma once
// A list of shared drawables with one transform: a whole model, a keyframe
// pose of the face, the face itself. A copy shares the drawables; copyFrom
// makes new drawables, and a deep copyFrom new meshes too, which whoever made
// the deep copy releases again with release(true).

#include "engine/Drawable.h"
#include "engine/Transform.h"

namespace Grael {

class Entity {
 public:
  Entity() = default;
  Entity(const Entity& other) = default;
  Entity& operator=(const Entity& other) = default;
  virtual ~Entity() = default;

  // Replaces the drawables by clones (deep or shallow) of the other's and
  // copies its transform; nothing when other is this entity.
  virtual Entity& copyFrom(const Entity& other, bool deep);
  // Releases each drawable's own mesh first if unloadMeshes; then empties the list.
  virtual void release(bool unloadMeshes);

  // Puts every drawable's mesh back into its rest pose.
  void resetDrawables();

  DrawableList& getDrawables() { return drawables_; }
  const DrawableList& getDrawables() const { return drawables_; }
  Transform& getTransform() { return transform_; }
  const Transform& getTransform() const { return transform_; }

 private:
  DrawableList drawables_;
  Transform transform_;
};

}  // namespace Grael
