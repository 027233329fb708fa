#pragma once
// Small poses for the keyframe animation tests, and the reset of the
// process-wide state the animation keeps (controller with its head transform
// and channels, noise clocks, clone counter, mesh manager).

#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "engine/Entity.h"
#include "engine/MeshManager.h"
#include "face/FaceChannels.h"
#include "face/MorphController.h"

#include "engine/MathExpect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyframetest {

using Grael::DeformableGeometry;
using Grael::DrawableList;
using Grael::DrawablePtr;
using Grael::Entity;
using Grael::MeshManager;
using Grael::MorphController;
using Grael::Vector3;

inline void resetKeyframeState() {
  MorphController::release();
  MeshManager::release();
  Grael::cloneCounter = 0;
  Mirel::HeadChannel::resetNoiseClocks();
}

class KeyframeTest : public ::testing::Test {
 protected:
  void SetUp() override { resetKeyframeState(); }
  void TearDown() override { resetKeyframeState(); }

  static MorphController& controller() { return *MorphController::getInstance(); }
  static std::size_t meshCount() { return MeshManager::getInstance()->getMeshCount(); }
};

// Registers a mesh with these rest vertices (the deformed ones start equal)
// and normals (none when empty).
inline DeformableGeometry* addMesh(const std::string& name, const std::vector<Vector3>& vertices,
                                   const std::vector<Vector3>& normals = {}) {
  auto* mesh = new DeformableGeometry(name);
  mesh->setVertices(vertices);
  mesh->setNormals(normals);
  MeshManager::getInstance()->registerMesh(mesh);
  return mesh;
}

// A pose of one drawable per mesh name; bindings[i] binds drawable i.
inline Entity makePose(const std::vector<std::string>& meshNames,
                       const std::vector<std::string>& bindings = {}) {
  Entity pose;
  for (std::size_t i = 0; i < meshNames.size(); ++i) {
    auto d = std::make_shared<Grael::Drawable>();
    d->setMeshName(meshNames[i]);
    if (i < bindings.size()) d->setBinding(bindings[i]);
    pose.getDrawables().push_back(d);
  }
  return pose;
}

// A one-drawable pose on a new mesh of one vertex at (x, 0, 0) with normal (0, 0, 1).
inline Entity pointPose(const std::string& meshName, float x) {
  addMesh(meshName, {{x, 0.0f, 0.0f}}, {{0.0f, 0.0f, 1.0f}});
  return makePose({meshName});
}

inline DeformableGeometry* meshOf(const Entity& pose, std::size_t i = 0) {
  return MeshManager::getInstance()->getMesh(pose.getDrawables().at(i)->getMeshName());
}

// Deformed vertex v of the mesh of drawable i.
inline Vector3 deformedAt(const Entity& pose, std::size_t i = 0, std::size_t v = 0) {
  return meshOf(pose, i)->getDeformedVertices().at(v);
}

// Names of the meshes the drawables name that are not registered.
inline std::vector<std::string> unregisteredMeshes(const DrawableList& drawables) {
  std::vector<std::string> missing;
  for (const DrawablePtr& d : drawables)
    if (!MeshManager::getInstance()->getMesh(d->getMeshName())) missing.push_back(d->getMeshName());
  return missing;
}

// What the call writes to the error stream.
template <typename F>
std::string stderrOf(F&& call) {
  ::testing::internal::CaptureStderr();
  call();
  return ::testing::internal::GetCapturedStderr();
}

}  // namespace keyframetest
