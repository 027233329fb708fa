/*
 * Implements three morph channels. EyeChannel overlays, drawable by drawable, the vertices its
 * pose moves away from the rest pose; ExpressionChannel hands its output to the controller's
 * blender. HeadChannel writes no geometry. On each update it does nothing during a hold, turns the
 * head transform for an active pointing action, or else turns it by three noise values. The noise
 * clocks live at file scope, so every head channel reads and advances the same three clocks.
 */
#include "face/FaceChannels.h"

#include "engine/DeformableGeometry.h"
#include "face/MorphController.h"

#include <cmath>
#include <utility>

namespace Mirel {

using Grael::coversCount;
using Grael::DeformableGeometry;
using Grael::DrawableList;
using Grael::Entity;
using Grael::poseMesh;
using Grael::Vector3;

namespace {

// The noise clocks of the idle head motion, one per generator.
std::array<float, 3> noiseClocks = {0.0f, 0.0f, 0.0f};

// The 32-bit float nearest 0.1.
constexpr float kEyeThreshold = 0.1f;

}  // namespace

bool EyeChannel::applyTo(Entity& out, const Entity& rest) {
  const char* user = "EyeChannel";
  const Entity& output = getOutput();
  if (out.getDrawables().empty() || output.getDrawables().empty()) return false;
  const DrawableList& outList = out.getDrawables();
  const DrawableList& restList = rest.getDrawables();
  const DrawableList& outputList = output.getDrawables();
  std::size_t count = outList.size();
  // When the rest pose or the channel's output has fewer drawables than out, the count drops to
  // that size so that no index runs past a list.
  if (!coversCount(restList.size(), count, user, "the rest pose", "drawables")) count = restList.size();
  if (!coversCount(outputList.size(), count, user, "channel " + getName(), "drawables"))
    count = outputList.size();
  // BlinkEyes touches every drawable; any other eye channel touches only drawables bound LeftEye
  // or RightEye.
  const bool everyDrawable = getName() == "BlinkEyes";

  for (std::size_t i = 0; i < count; ++i) {
    // The binding comes from the rest pose; a null rest drawable gives an empty binding, which
    // only BlinkEyes goes on with.
    const std::string binding = restList[i] ? restList[i]->getBinding() : std::string();
    if (!everyDrawable && binding != "LeftEye" && binding != "RightEye") continue;
    DeformableGeometry* R = poseMesh(restList[i], user);
    DeformableGeometry* O = poseMesh(outList[i], user);
    DeformableGeometry* C = poseMesh(outputList[i], user);
    if (!R || !O || !C) continue;

    const std::size_t n = O->getVertices().size();
    // Every array read below must hold n entries; a mesh short on any of them is skipped whole.
    if (!coversCount(O->getDeformedVertices().size(), n, user, *O, "deformed vertices") ||
        !coversCount(O->getNormals().size(), n, user, *O, "normals") ||
        !coversCount(R->getVertices().size(), n, user, *R, "rest vertices") ||
        !coversCount(C->getDeformedVertices().size(), n, user, *C, "deformed vertices") ||
        !coversCount(C->getNormals().size(), n, user, *C, "normals"))
      continue;

    // The loop works on copies, and setDeformedPose then writes vertices and normals together.
    std::vector<Vector3> vertices = O->getDeformedVertices();
    std::vector<Vector3> normals = O->getNormals();
    const std::vector<Vector3>& restVertices = R->getVertices();
    const std::vector<Vector3>& poseVertices = C->getDeformedVertices();
    const std::vector<Vector3>& poseNormals = C->getNormals();
    for (std::size_t v = 0; v < n; ++v) {
      const Vector3 d = restVertices[v] - poseVertices[v];
      // Example: with rest (0,0,0), a pose vertex (0.05,0.03,0.03) sums to 0.11 and is taken,
      // while (0.05,0.05,0) sums to 0.1 and keeps out's vertex.
      if (std::fabs(d.x) + std::fabs(d.y) + std::fabs(d.z) > kEyeThreshold) {
        vertices[v] = poseVertices[v];
        normals[v] = poseNormals[v];
      }
    }
    O->setDeformedPose(std::move(vertices), normals);
  }
  return true;
}

bool ExpressionChannel::applyTo(Entity& out, const Entity& /*rest*/) {
  return Grael::MorphController::getInstance()->getBlender().blend(out, getOutput());
}

HeadChannel::HeadChannel(const std::string& name)
    : Grael::MorphChannel(name),
      noiseA_(std::make_unique<Grael::PerlinNoise>(7, 8.0f, 0.5f, 42)),
      noiseB_(std::make_unique<Grael::PerlinNoise>(7, 8.0f, 0.5f, 43)),
      noiseC_(std::make_unique<Grael::PerlinNoise>(7, 8.0f, 0.5f, 44)) {}

HeadChannel::~HeadChannel() = default;

const std::array<float, 3>& HeadChannel::getNoiseClocks() { return noiseClocks; }

void HeadChannel::resetNoiseClocks() { noiseClocks = {0.0f, 0.0f, 0.0f}; }

bool HeadChannel::update(std::uint32_t dt) {
  Grael::MorphChannel::update(dt);
  // A hold freezes the head: no pointing, no idle motion, and the noise clocks do not advance.
  if (isHolding()) return true;
  // An active pointing replaces the idle motion for that step.
  if (applyPointing(dt)) return true;
  applyIdleMotion(static_cast<float>(dt));
  return true;
}

bool HeadChannel::applyTo(Entity& /*out*/, const Entity& /*rest*/) { return true; }

void HeadChannel::clear() {
  holds_.clear();
  pointings_.clear();
  Grael::MorphChannel::clear();
}

void HeadChannel::addHoldInterval(std::uint32_t start, std::uint32_t end) {
  holds_.push_back(HoldInterval{start, end});
}

void HeadChannel::addPointing(std::uint32_t start, std::uint32_t end, float a, float b, float c,
                              float amount) {
  pointings_.push_back(PointingAction{a, b, c, amount, start, end});
}

bool HeadChannel::isHolding() const {
  const std::uint32_t t = getElapsed();
  // Both bounds are exclusive, so at t == start or t == end the hold is not active.
  for (const HoldInterval& hold : holds_)
    if (hold.start < t && t < hold.end) return true;
  return false;
}

void HeadChannel::turnHead(float a, float b, float c) {
  Grael::Transform& head = Grael::MorphController::getInstance()->getHeadTransform();
  Grael::Transform turned = head;
  Grael::Quaternion q;
  q.fromEulerDegrees(a, b, c);
  turned.rotate(q);
  turned.updateLocal();
  head = turned;
}

bool HeadChannel::applyPointing(std::uint32_t dt) {
  const std::uint32_t t = getElapsed();
  for (const PointingAction& action : pointings_) {
    // The first action whose open interval holds the clock wins, and later overlapping actions are
    // ignored.
    if (!(action.start < t && t < action.end)) continue;
    // A quarter of the action; an action around the clock lasts at least 2 ms.
    const float quarter = static_cast<float>(action.end - action.start) * 0.25f;
    const float clock = static_cast<float>(t);
    float f;
    if (clock < static_cast<float>(action.start) + quarter) {
      // Each step turns by dt/quarter of the full angle, so the turns add up to amount times
      // (a,b,c) over the first quarter and undo it over the last. Example: start 0, end 1000 and
      // dt 10 give quarter 250 and f 0.04.
      f = static_cast<float>(dt) / quarter;
    } else if (clock > static_cast<float>(action.end) - quarter) {
      f = -(static_cast<float>(dt) / quarter);
    } else {
      // In the middle half the head keeps its turned pose, and idle motion stays off.
      return true;
    }
    const float g = action.amount * f;
    turnHead(action.a * g, action.b * g, action.c * g);
    return true;
  }
  return false;
}

void HeadChannel::applyIdleMotion(float dt) {
  // The noise is sampled at the clocks before they advance.
  const float a = noiseA_->get1D(noiseClocks[0]);
  const float b = noiseB_->get1D(noiseClocks[1]);
  const float c = noiseC_->get1D(noiseClocks[2]);
  for (float& clock : noiseClocks)
    clock = static_cast<float>(static_cast<double>(clock) + static_cast<double>(dt) / 3000.0);
  turnHead(a, b, c);
}

}  // namespace Mirel
