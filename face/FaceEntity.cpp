#include "face/FaceEntity.h"

#include "engine/DeformableGeometry.h"
#include "engine/MeshManager.h"
#include "face/FDP.h"
#include "face/FapStream.h"
#include "face/MorphController.h"
#include "face/MorphTarget.h"

#include <algorithm>
#include <iostream>
#include <set>

namespace Mirel {

using Grael::DrawablePtr;
using Grael::Entity;
using Grael::MorphController;

namespace {

// FAP positions of the head pitch, yaw and roll (FAPs 48, 49 and 50).
constexpr std::size_t kHeadPitch = 47;
constexpr std::size_t kHeadYaw = 48;
constexpr std::size_t kHeadRoll = 49;

// Degrees per scaled head FAP value.
constexpr float kHeadDegrees = 100.001f;

// Largest viseme and expression intensity of a FAP frame.
constexpr int kFapFull = 63;

// A viseme blend or an expression intensity held to its range 0 to 63: the
// blends extrapolate, so a value outside it would throw the face far off.
float fapFraction(int value) {
  return static_cast<float>(std::clamp(value, 0, kFapFull)) / static_cast<float>(kFapFull);
}

}  // namespace

std::string FaceEntity::getVisemeName(int number) {
  static const char* const names[] = {"Rest", "b", "f", "th", "d",   "k",  "ch", "d",
                                      "n",    "r", "aah", "eh", "i", "oh", "q"};
  if (number < 0 || number >= static_cast<int>(sizeof names / sizeof names[0])) return "Rest";
  return names[number];
}

std::string FaceEntity::getExpressionName(int number) {
  static const char* const names[] = {"Rest", "SmileClosed", "Sad", "Anger", "Fear", "Disgust", "Surprise"};
  if (number < 1 || number >= static_cast<int>(sizeof names / sizeof names[0])) return "Rest";
  return names[number];
}

void bindDrawablesByMeshName(Entity& pose, const FaceEntity::BindingMap& bindings) {
  for (const DrawablePtr& d : pose.getDrawables()) {
    if (!d) continue;
    const auto it = bindings.find(d->getMeshName());
    if (it != bindings.end()) d->setBinding(it->second);
  }
}

void FaceEntity::bindDrawables(const BindingMap& bindings) { bindDrawablesByMeshName(*this, bindings); }

void FaceEntity::setEyePivots(const Grael::Vector3& left, const Grael::Vector3& right) {
  for (const DrawablePtr& d : getDrawables()) {
    if (!d) continue;
    if (d->getBinding() == "LeftEye") d->setPivot(left);
    if (d->getBinding() == "RightEye") d->setPivot(right);
  }
}

void FaceEntity::initInfluenceCalculators(const FDP& fdp) {
  Grael::MeshManager* meshes = Grael::MeshManager::getInstance();
  // Only the slots sized here may take influences.
  std::set<std::string> reset;
  for (const DrawablePtr& d : getDrawables()) {
    if (!d) continue;
    if (Grael::DeformableGeometry* mesh = meshes->getMesh(d->getMeshName())) {
      mesh->resetInfluences();
      reset.insert(d->getMeshName());
    }
  }
  for (const std::unique_ptr<FDPItem>& item : fdp.items) {
    if (!item || reset.count(item->affects) == 0) continue;
    Grael::DeformableGeometry* mesh = meshes->getMesh(item->affects);
    if (!mesh) continue;
    for (const std::unique_ptr<IInfluenceCalculator>& calculator : item->influences) {
      auto* raisedCos = dynamic_cast<RaisedCosInfluence*>(calculator.get());
      if (!raisedCos) continue;
      raisedCos->calculate(*item);
      mesh->addInfluence(item->getIndices(), raisedCos->getWeights(), raisedCos->fapId);
    }
  }
}

void FaceEntity::applyFapFrame(const std::shared_ptr<IFapStream>& stream) {
  if (!stream) return;
  MorphController* controller = MorphController::getInstance();
  const std::vector<float>& v = stream->current;
  const bool viseme = fapValueOrZero(v, 0) != 0.0f;
  const bool expression = fapValueOrZero(v, 1) != 0.0f;

  if (viseme) {
    const VisemeParams& record = stream->viseme;
    const float t = (1.0f - fapFraction(record.blend)) * 0.5f;
    const std::string aliasA = getVisemeName(record.select1);
    const std::string aliasB = getVisemeName(record.select2);
    const Entity& a = controller->getKeyframe(aliasA);
    const Entity& b = controller->getKeyframe(aliasB);
    if (a.getDrawables().empty())
      std::cerr << "Cannot find viseme " << record.select1 << " named " << aliasA << std::endl;
    if (b.getDrawables().empty())
      std::cerr << "Cannot find viseme " << record.select2 << " named " << aliasB << std::endl;
    if (!a.getDrawables().empty() && !b.getDrawables().empty()) {
      // The "Rest" keyframe draws the face's own meshes (the rest files load
      // twice under the same mesh names): what the face shows now must not be
      // read as the rest pose.
      resetDrawables();
      Grael::blendEntities(a, b, *this, t);
    }
  }

  if (expression) {
    const Entity& rest = controller->getKeyframe("Rest");
    const ExpressionParams& record = stream->expression;
    const std::pair<int, int> pairs[] = {{record.select1, record.intensity1},
                                         {record.select2, record.intensity2}};
    for (const auto& pair : pairs) {
      const std::string alias = getExpressionName(pair.first);
      if (alias == "Rest") continue;
      const Entity& e = controller->getKeyframe(alias);
      if (e.getDrawables().empty()) {
        std::cerr << alias << " has no drawables" << std::endl;
        continue;
      }
      const float intensity = fapFraction(pair.second);
      if (intensity == 0.0f) continue;
      // The expression frame lives for this blend only: its meshes go again.
      // It starts from the rest pose, not from what the face (whose meshes
      // the "Rest" keyframe shares) shows now.
      Entity frame;
      frame.copyFrom(rest, true);
      frame.resetDrawables();
      Grael::blendEntities(frame, e, frame, intensity);
      controller->getBlender().blend(*this, frame);
      frame.release(true);
    }
  }

  if (!viseme && !expression) {
    for (const DrawablePtr& d : getDrawables()) {
      if (!d) continue;
      d->setFapStream(stream);
      d->setDirty(true);
    }
  }

  const float yaw = -(kHeadDegrees * fapValueOrZero(v, kHeadYaw));
  const float roll = kHeadDegrees * fapValueOrZero(v, kHeadRoll);
  const float pitch = -(kHeadDegrees * fapValueOrZero(v, kHeadPitch));
  Grael::Quaternion rotation;
  rotation.fromEulerDegrees(yaw, roll, pitch);
  getTransform().setRotation(rotation);
  getTransform().updateLocal();
}

}  // namespace Mirel
