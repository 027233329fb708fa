#pragma once
// Keyframe poses and the one pose blend of the face's animation.
//
// A pose is an Entity whose drawables name meshes of the mesh manager; the
// poses of one face have the same drawables in the same order over meshes of
// equal vertex counts. blendEntities mixes two poses into a third along a
// smoothstep curve, drawable by drawable through blendMeshes. A MorphTarget is
// one pose placed on a channel's timeline.
//
// Poses that do not match (a keyframe one of whose files failed, meshes of
// other vertex or normal counts, a mesh that is not registered) are never read
// or written past their ends: the part that does not match is skipped with a
// line on the error stream.

#include "engine/Entity.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Grael {

class DeformableGeometry;

class MorphTarget {
 public:
  // The pose is copied (the target shares its drawables); duration is
  // end - start in unsigned arithmetic.
  MorphTarget(const Entity& pose, const std::string& name, std::uint32_t start, std::uint32_t end,
              float weight);
  virtual ~MorphTarget() = default;

  Entity entity;
  float weight;
  std::uint32_t duration;
  std::uint32_t start;
  std::uint32_t end;
  std::string name;
};

// The smoothstep of t, 3t^2 - 2t^3, formed as the blends form it (not clamped).
float smoothstep(float t);

// Writes the smoothstep mix of the meshes of a and b (deformed vertices and
// normals) into the mesh of out; the blended normals are kept as they are.
void blendMeshes(const DrawablePtr& a, const DrawablePtr& b, const DrawablePtr& out, float t);

// Makes out a pose with a's drawables (a deep copy of a when the drawable
// counts differ; otherwise out's meshes are written in place), then blends a
// towards b into it, drawable by drawable. Returns out.
Entity& blendEntities(const Entity& a, const Entity& b, Entity& out, float t);

// Gives out the content of `from`'s meshes in meshes of out's own, and from's
// transform: mesh by mesh in place when both have as many drawables, else out
// is rebuilt as a deep copy of from (its own cloned meshes released first).
void copyPoseInto(Entity& out, const Entity& from);

// The mesh of a pose's drawable, or null with a line "<user>: ..." on the
// error stream when the drawable is missing or its mesh is not registered.
DeformableGeometry* poseMesh(const DrawablePtr& drawable, const char* user);

// Writes "<user>: <what>; skipped" to the error stream.
void reportSkipped(const char* user, const std::string& what);

// True when size >= needed; otherwise writes
// "<user>: <owner> has <size> <items>, <needed> needed; skipped" and is false.
bool coversCount(std::size_t size, std::size_t needed, const char* user, const std::string& owner,
                 const char* items);
// The same with "mesh <name>" as the owner; the name is only formed for the line.
bool coversCount(std::size_t size, std::size_t needed, const char* user, const DeformableGeometry& mesh,
                 const char* items);

}  // namespace Grael
