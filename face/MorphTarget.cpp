/*
 * Implements pose blending over meshes held by the mesh manager. blendEntities walks two poses'
 * drawable lists in parallel and calls blendMeshes per index; blendMeshes resolves each drawable's
 * mesh through poseMesh, checks counts with coversCount and writes the smoothstep mix into the
 * output mesh. copyPoseInto reuses the output's meshes when the drawable counts agree. Every
 * mismatch is reported through reportSkipped, and that part is left as it was.
 */
#include "face/MorphTarget.h"

#include "engine/DeformableGeometry.h"
#include "engine/MeshManager.h"

#include <algorithm>
#include <iostream>
#include <utility>
#include <vector>

namespace Grael {

MorphTarget::MorphTarget(const Entity& pose, const std::string& name_, std::uint32_t start_,
                         std::uint32_t end_, float weight_)
    : entity(pose), weight(weight_), duration(end_ - start_), start(start_), end(end_), name(name_) {}

// Worked: t = 0.25 gives 0.1875 - 0.03125 = 0.15625; t = 0.5 gives 0.5; t = 2 gives 12 - 16 = -4,
// since nothing is clamped.
float smoothstep(float t) {
  const float c0 = 2.0f * t * t * t;
  const float c1 = 3.0f * t * t;
  return c1 - c0;
}

void reportSkipped(const char* user, const std::string& what) {
  std::cerr << user << ": " << what << "; skipped" << std::endl;
}

bool coversCount(std::size_t size, std::size_t needed, const char* user, const std::string& owner,
                 const char* items) {
  if (size >= needed) return true;
  reportSkipped(user, owner + " has " + std::to_string(size) + " " + items + ", " +
                          std::to_string(needed) + " needed");
  return false;
}

bool coversCount(std::size_t size, std::size_t needed, const char* user, const DeformableGeometry& mesh,
                 const char* items) {
  return size >= needed || coversCount(size, needed, user, "mesh " + mesh.getName(), items);
}

DeformableGeometry* poseMesh(const DrawablePtr& drawable, const char* user) {
  if (!drawable) {
    reportSkipped(user, "a drawable is missing");
    return nullptr;
  }
  // The mesh is found by the drawable's mesh name, so two drawables naming the same mesh read and
  // write the same geometry.
  DeformableGeometry* mesh = MeshManager::getInstance()->getMesh(drawable->getMeshName());
  if (!mesh) reportSkipped(user, "mesh " + drawable->getMeshName() + " is not registered");
  return mesh;
}

namespace {

// first * (1 - s) + second * s, component by component.
Vector3 mix(const Vector3& first, const Vector3& second, float keep, float take) {
  return first * keep + second * take;
}

}  // namespace

void blendMeshes(const DrawablePtr& a, const DrawablePtr& b, const DrawablePtr& out, float t) {
  const char* user = "blendMeshes";
  DeformableGeometry* A = poseMesh(a, user);
  DeformableGeometry* B = poseMesh(b, user);
  DeformableGeometry* O = poseMesh(out, user);
  if (!A || !B || !O) return;

  const std::vector<Vector3>& aVertices = A->getDeformedVertices();
  const std::vector<Vector3>& aNormals = A->getNormals();
  const std::vector<Vector3>& bVertices = B->getDeformedVertices();
  const std::vector<Vector3>& bNormals = B->getNormals();
  // n is A's rest vertex count. The output arrays get n entries, so A's deformed arrays, at most n
  // long after the checks, fit. B must be at least as long as A, so every index i read below
  // exists in both.
  const std::size_t n = A->getVertices().size();
  if (!coversCount(n, aVertices.size(), user, *A, "rest vertices") ||
      !coversCount(n, aNormals.size(), user, *A, "rest vertices") ||
      !coversCount(bVertices.size(), aVertices.size(), user, *B, "deformed vertices") ||
      !coversCount(bNormals.size(), aNormals.size(), user, *B, "normals"))
    return;

  // keep + take is 1, so t = 0 yields A's values and t = 0.5 an even mix.
  const float take = smoothstep(t);
  const float keep = 1.0f - take;
  std::vector<Vector3> positions(n);
  std::vector<Vector3> normals(n);
  for (std::size_t i = 0; i < aVertices.size(); ++i) positions[i] = mix(aVertices[i], bVertices[i], keep, take);
  for (std::size_t i = 0; i < aNormals.size(); ++i) normals[i] = mix(aNormals[i], bNormals[i], keep, take);
  O->setDeformedPose(std::move(positions), normals);
}

Entity& blendEntities(const Entity& a, const Entity& b, Entity& out, float t) {
  const DrawableList aList = a.getDrawables();
  const DrawableList bList = b.getDrawables();
  // When out's drawable count differs from a's, out is rebuilt with meshes of its own, so the
  // blend writes into out's meshes rather than a's.
  if (out.getDrawables().size() != aList.size()) {
    out.release(true);
    out.copyFrom(a, true);
  }
  const DrawableList outList = out.getDrawables();
  std::size_t count = aList.size();
  // When b has fewer drawables, only that many are blended: a with 5 and b with 3 blends indices 0
  // to 2 and leaves out's 3 and 4 as they were.
  if (!coversCount(bList.size(), count, "blendEntities", "the pose blended towards", "drawables"))
    count = bList.size();
  for (std::size_t i = 0; i < count; ++i) blendMeshes(aList[i], bList[i], outList[i], t);
  return out;
}

void copyPoseInto(Entity& out, const Entity& from) {
  const DrawableList& fromList = from.getDrawables();
  if (out.getDrawables().size() != fromList.size()) {
    out.release(true);
    out.copyFrom(from, true);
    return;
  }
  const DrawableList& outList = out.getDrawables();
  for (std::size_t i = 0; i < fromList.size(); ++i) {
    DeformableGeometry* source = poseMesh(fromList[i], "copyPoseInto");
    DeformableGeometry* target = poseMesh(outList[i], "copyPoseInto");
    // A missing mesh on either side skips only that index; the remaining drawables are still
    // copied.
    if (source && target) *target = *source;
  }
  // The rebuild branch returns before this line, so the transform is assigned here only after an
  // in-place copy.
  out.getTransform() = from.getTransform();
}

}  // namespace Grael
