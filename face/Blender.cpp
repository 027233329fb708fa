/*
 * Blends an expression into a face pose using a per-vertex, per-axis priority mask that
 * computePriority must build first. computePriority stores the rest pose and sums, into a zeroed
 * copy of it, each viseme's absolute offset from rest. It then scales each mesh's sums per axis so
 * the largest is 1 and turns them into 0/1 flags in mask_. blend walks the face, rest, mask and
 * expression drawables by position. Unflagged components take the expression outright; flagged
 * ones keep part of the current pose, with lip vertices from the face definition weighted on y.
 */
#include "face/Blender.h"

#include "engine/DeformableGeometry.h"
#include "face/FDP.h"
#include "face/MorphTarget.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace Grael {

namespace {

// The inner-lip and outer-lip feature points, in lookup order.
const char* const kLipPoints[] = {"2.2", "2.3", "2.7", "2.6", "2.9", "2.8",
                                  "8.1", "8.2", "8.5", "8.6", "8.8", "8.7"};

// The 32-bit floats nearest the thresholds and shares.
constexpr float kMaskBelow = 0.1f;
constexpr float kSideThreshold = 0.25f;
constexpr float kVerticalThreshold = 0.05f;
constexpr float kDepthThreshold = 0.25f;

// Position count the four (or three) lists walked in lockstep share: the
// first list's size, cut to the shortest with a line for each that is shorter.
std::size_t lockstepCount(const char* user, const DrawableList& first,
                          std::initializer_list<std::pair<const DrawableList*, const char*>> others) {
  std::size_t count = first.size();
  for (const auto& other : others)
    if (!coversCount(other.first->size(), count, user, other.second, "drawables"))
      count = other.first->size();
  return count;
}

// blend leaves drawables bound to these names exactly as they are, whatever the mask says.
bool isUnblended(const std::string& binding) {
  return binding == "LeftEye" || binding == "RightEye" || binding == "Hair";
}

}  // namespace

Blender::~Blender() { mask_.release(true); }

Entity Blender::computePriority(const PoseMap& visemes, const Entity& restPose) {
  // Kept because blend reads rest vertices, bindings and mesh names from it, so blend depends on
  // this call having run.
  rest_ = restPose;
  Entity acc;
  acc.copyFrom(rest_, true);
  // The accumulator starts with the rest pose's mesh layout but all sums at 0.
  zeroVertices(acc);
  for (const auto& viseme : visemes)
    if (viseme.first != "Rest") accumulate(rest_, acc, viseme.second);
  normalise(acc);
  threshold(acc);
  // The accumulator is no longer needed once threshold has built mask_ from it.
  acc.release(true);
  return mask_;
}

void Blender::zeroVertices(Entity& acc) {
  for (const DrawablePtr& d : acc.getDrawables())
    if (DeformableGeometry* mesh = poseMesh(d, "Blender"))
      mesh->setVertices(std::vector<Vector3>(mesh->getVertices().size(), Vector3(0.0f, 0.0f, 0.0f)));
}

void Blender::accumulate(const Entity& rest, Entity& acc, const Entity& pose) {
  const char* user = "Blender";
  const DrawableList& accList = acc.getDrawables();
  const DrawableList& poseList = pose.getDrawables();
  const DrawableList& restList = rest.getDrawables();
  const std::size_t count =
      lockstepCount(user, accList, {{&poseList, "a viseme pose"}, {&restList, "the rest pose"}});
  for (std::size_t i = 0; i < count; ++i) {
    DeformableGeometry* A = poseMesh(accList[i], user);
    DeformableGeometry* K = poseMesh(poseList[i], user);
    DeformableGeometry* R = poseMesh(restList[i], user);
    if (!A || !K || !R) continue;
    std::vector<Vector3> sums = A->getVertices();
    const std::vector<Vector3>& shape = K->getVertices();
    const std::vector<Vector3>& neutral = R->getVertices();
    if (!coversCount(shape.size(), sums.size(), user, *K, "vertices") ||
        !coversCount(neutral.size(), sums.size(), user, *R, "vertices"))
      continue;
    // Absolute offsets keep opposite moves from cancelling: x offsets of +2 and -2 in two visemes
    // sum to 4.
    for (std::size_t v = 0; v < sums.size(); ++v) {
      sums[v].x += std::fabs(shape[v].x - neutral[v].x);
      sums[v].y += std::fabs(shape[v].y - neutral[v].y);
      sums[v].z += std::fabs(shape[v].z - neutral[v].z);
    }
    A->setVertices(sums);
  }
}

void Blender::normalise(Entity& acc) {
  for (const DrawablePtr& d : acc.getDrawables()) {
    DeformableGeometry* mesh = poseMesh(d, "Blender");
    if (!mesh) continue;
    std::vector<Vector3> vertices = mesh->getVertices();
    for (float Vector3::*axis : {&Vector3::x, &Vector3::y, &Vector3::z}) {
      float largest = 0.0f;
      for (const Vector3& v : vertices)
        if (std::fabs(v.*axis) > largest) largest = std::fabs(v.*axis);
      // An axis that no vertex moves along stays at 0, which avoids a division by zero.
      if (largest == 0.0f) continue;
      // The sums are never negative, so they land in 0..1: x sums of 2, 4 and 1 become 0.5, 1 and
      // 0.25.
      for (Vector3& v : vertices) v.*axis /= largest;
    }
    mesh->setVertices(vertices);
  }
}

void Blender::threshold(Entity& acc) {
  // The previous mask is released first, so a repeated computePriority replaces it.
  mask_.release(true);
  mask_.copyFrom(acc, true);
  const DrawableList& maskList = mask_.getDrawables();
  const DrawableList& accList = acc.getDrawables();
  const std::size_t count = lockstepCount("Blender", maskList, {{&accList, "the accumulated pose"}});
  for (std::size_t i = 0; i < count; ++i) {
    DeformableGeometry* M = poseMesh(maskList[i], "Blender");
    DeformableGeometry* A = poseMesh(accList[i], "Blender");
    if (!M || !A) continue;
    const std::vector<Vector3>& sums = A->getVertices();
    std::vector<Vector3> flags = M->getVertices();
    if (!coversCount(sums.size(), flags.size(), "Blender", *A, "vertices")) continue;
    for (std::size_t v = 0; v < flags.size(); ++v) {
      // A normalised x of 0.3 exceeds 0.25 and gives 1; a y of 0.04 stays under 0.05 and gives 0.
      flags[v].x = std::fabs(sums[v].x) > kSideThreshold ? 1.0f : 0.0f;
      flags[v].y = std::fabs(sums[v].y) > kVerticalThreshold ? 1.0f : 0.0f;
      flags[v].z = std::fabs(sums[v].z) > kDepthThreshold ? 1.0f : 0.0f;
    }
    M->setVertices(flags);
  }
}

const Blender::IndexSet& Blender::getMouthIndices(const std::string& meshName) {
  // A cached entry is returned by reference into the map, so it stays valid while scratch_ is
  // reused.
  const auto cached = mouthCache_.find(meshName);
  if (cached != mouthCache_.end()) return cached->second;
  // Cleared so that the previous mesh's lip set is not returned for this one.
  scratch_.clear();
  if (fdp_ && lipless_.count(meshName) == 0) {
    for (const char* point : kLipPoints)
      if (const Mirel::FDPItem* item = fdp_->findItem(point, meshName))
        scratch_.insert(item->indices.begin(), item->indices.end());
    // Only a lookup against a definition that finds no lip points marks the mesh; without fdp_ the
    // mesh is not marked.
    if (scratch_.empty()) lipless_.insert(meshName);
  }
  // Empty sets are never cached, so later calls fall through to lipless_ or a new lookup.
  if (!scratch_.empty()) mouthCache_[meshName] = scratch_;
  return scratch_;
}

bool Blender::blend(Entity& face, const Entity& expression) {
  if (expression.getDrawables().empty() || face.getDrawables().empty()) {
    std::cerr << "Blending has a problem with input entites!" << std::endl;
    return false;
  }
  // An empty mask means computePriority has not run, so rest_ is not ready either.
  if (mask_.getDrawables().empty()) {
    std::cerr << "Blender priorities are not ready for process!" << std::endl;
    return false;
  }
  const char* user = "Blender";
  const DrawableList& faceList = face.getDrawables();
  const DrawableList& restList = rest_.getDrawables();
  const DrawableList& maskList = mask_.getDrawables();
  const DrawableList& expressionList = expression.getDrawables();
  const std::size_t count = lockstepCount(
      user, faceList,
      {{&restList, "the rest pose"}, {&maskList, "the priority mask"}, {&expressionList, "the expression"}});
  // A tenth of the face definition's mouth width.
  const float lipBound = (fdp_ ? fdp_->fapu.MW0 : 0.0f) * 102.4f;
  const float shareOfLip = 0.3f;
  const float keepOfLip = 0.7f;

  for (std::size_t i = 0; i < count; ++i) {
    // The null check comes first because getBinding is called on the drawable directly.
    if (restList[i] && isUnblended(restList[i]->getBinding())) continue;
    DeformableGeometry* R = poseMesh(restList[i], user);
    DeformableGeometry* F = poseMesh(faceList[i], user);
    DeformableGeometry* M = poseMesh(maskList[i], user);
    DeformableGeometry* E = poseMesh(expressionList[i], user);
    if (!R || !F || !M || !E) continue;
    const std::size_t n = F->getVertices().size();
    // Every list is checked against the face's vertex count n, so each index u below is in range
    // for all four.
    if (!coversCount(F->getDeformedVertices().size(), n, user, *F, "deformed vertices") ||
        !coversCount(R->getVertices().size(), n, user, *R, "rest vertices") ||
        !coversCount(M->getVertices().size(), n, user, *M, "mask vertices") ||
        !coversCount(E->getDeformedVertices().size(), n, user, *E, "deformed vertices"))
      continue;

    const IndexSet& lips = getMouthIndices(restList[i]->getMeshName());
    std::vector<Vector3> P = F->getDeformedVertices();
    const std::vector<Vector3>& restVertices = R->getVertices();
    const std::vector<Vector3>& flags = M->getVertices();
    const std::vector<Vector3>& target = E->getDeformedVertices();
    for (std::size_t u = 0; u < n; ++u) {
      const Vector3& m = flags[u];
      const Vector3& e = target[u];
      const Vector3 c = P[u];
      // A flagged x keeps a quarter of the current value (e.x 4 and c.x 0 give 3); a flagged z
      // keeps half.
      P[u].x = m.x < kMaskBelow ? e.x : 0.75f * e.x + 0.25f * c.x;
      P[u].z = m.z < kMaskBelow ? e.z : 0.5f * e.z + 0.5f * c.z;
      if (m.y < kMaskBelow) {
        P[u].y = e.y;
      } else if (lips.empty()) {
        P[u].y = c.y;
      } else if (u <= 0xFFFF && lips.count(static_cast<std::uint16_t>(u)) != 0) {
        P[u].y = 0.25f * e.y + 0.75f * c.y;
      } else if (std::fabs(restVertices[u].y - c.y) > lipBound) {
        P[u].y = shareOfLip * e.y + keepOfLip * c.y;
      } else {
        P[u].y = c.y;
      }
    }
    F->setDeformedVertices(P);
  }
  return true;
}

}  // namespace Grael
