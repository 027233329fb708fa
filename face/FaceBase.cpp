/*
 * Loads one face from a face-definition file and drives it each frame through the process-wide
 * morph controller. load starts from reset and reads the definition with an FDPLoader. It then
 * opens the model batch named after the file, loads the rest meshes into the face entity and each
 * alias's meshes into controller keyframes, and finally binds meshes to roles and sets up the
 * influences and eye pivots. reset works in a set order: controller keyframes and channels, then
 * meshes, textures and the face entity's drawables. update advances the controller and copies its
 * head transform into the face and the definition.
 */
#include "face/FaceBase.h"

#include "engine/ModelFileFactory.h"
#include "engine/TextureManager.h"
#include "face/FDP.h"
#include "face/FDPLoader.h"
#include "face/MorphController.h"

#include <iostream>

namespace Mirel {

using Grael::MorphController;

FaceBase::FaceBase() = default;

// Tearing down a face also empties the shared controller's keyframes and channels.
FaceBase::~FaceBase() { reset(); }

void FaceBase::initInfluenceCalculators() {
  if (fdp) face.initInfluenceCalculators(*fdp);
}

bool FaceBase::load(const std::string& file, const std::string& folder) {
  // reset supplies a fresh definition, so the loader fills an empty one and nothing of the
  // previous face survives a failed load.
  reset();
  MorphController* controller = MorphController::getInstance();
  FDPLoader loader;
  if (!loader.loadFromFile(folder + file, fdp)) {
    errorLog << "Unable to load FDP file: " << file << " at " << folder;
    // A missing file leaves lastError empty, so only the first part of the message is logged.
    if (!loader.lastError().empty()) errorLog << " (" << loader.lastError() << ")";
    errorLog << std::endl;
    return false;
  }

  // Models of any earlier face leave the factory before this face's batch opens.
  ModelFileFactory::unloadAll();
  // A name too short to end in an extension names no batch file.
  if (file.size() >= 3) {
    // The last three characters are replaced, so "face.xml" gives "face.dat".
    ModelFileFactory::initBatch(file.substr(0, file.size() - 3) + "dat", folder);
  } else {
    ModelFileFactory::releaseBatch();
  }
  controller->clearKeyframes();

  // With no rest mesh the load fails; rest files already loaded stay in loadedFiles until the next
  // reset.
  if (!loadRestMeshes(loader.getRestMeshes(), folder)) {
    std::cerr << "FaceBase: no rest mesh of " << folder << file << " could be loaded" << std::endl;
    return false;
  }
  // keyframes is false only when the definition named no entity.
  const bool keyframes = loadMorphTargets(loader.aliasMeshes, folder);
  const FaceEntity::BindingMap bindings = loader.getBindings();
  // Keyframes loaded from the mesh files have drawables of their own: they
  // carry the bindings too (the blender and the eye channel read them there).
  for (auto& category : controller->getKeyframes())
    for (auto& keyframe : category.second) bindDrawablesByMeshName(keyframe.second, bindings);
  // The controller is given the definition only when some entity was listed.
  if (keyframes) controller->setFDP(fdp);

  // Influences need the rest drawables loaded above, because only meshes found for them are reset
  // and filled.
  face.initInfluenceCalculators(*fdp);
  face.bindDrawables(bindings);
  face.setEyePivots(fdp->leftEyePivot, fdp->rightEyePivot);
  ModelFileFactory::releaseBatch();
  return true;
}

Grael::DrawableList FaceBase::loadMeshFile(const MeshInfo& record, const std::string& folder, bool sayMissing) {
  // The record's own path is appended to the face's folder.
  const Grael::DrawableList drawables = ModelFileFactory::loadModel(record.file, folder + record.path);
  const std::vector<std::string>& errors = ModelFileFactory::lastReadErrors();
  // A mesh that loaded still logs its errors, one line each; a rest mesh that neither loaded nor
  // reported errors stays silent.
  if (!drawables.empty()) {
    for (const std::string& error : errors) errorLog << "Mesh " << record.file << ": " << error << std::endl;
  } else if (sayMissing || !errors.empty()) {
    errorLog << "Could not load mesh: " << record.file;
    for (const std::string& error : errors) errorLog << " (" << error << ")";
    errorLog << std::endl;
  }
  return drawables;
}

bool FaceBase::loadRestMeshes(const std::vector<MeshInfo>& records, const std::string& folder) {
  for (const MeshInfo& record : records) {
    const Grael::DrawableList drawables = loadMeshFile(record, folder, false);
    // A rest mesh that yields nothing is not recorded, so it is not unloaded later.
    if (drawables.empty()) continue;
    Grael::DrawableList& own = face.getDrawables();
    own.insert(own.end(), drawables.begin(), drawables.end());
    loadedFiles.push_back(record.file);
  }
  return !face.getDrawables().empty();
}

bool FaceBase::loadMorphTargets(const std::map<std::string, std::vector<MeshInfo>>& aliases,
                                const std::string& folder) {
  if (aliases.empty()) return false;
  MorphController* controller = MorphController::getInstance();
  for (const auto& alias : aliases) {
    Grael::Entity pose;
    std::string category;
    for (const MeshInfo& record : alias.second) {
      const Grael::DrawableList drawables = loadMeshFile(record, folder, true);
      pose.getDrawables().insert(pose.getDrawables().end(), drawables.begin(), drawables.end());
      // The pose takes the category of its last mesh record, which matters only when several
      // entities share one alias.
      category = record.category;
    }
    // An alias whose meshes all failed adds no keyframe, yet the result stays true.
    if (!pose.getDrawables().empty()) controller->addKeyframe(alias.first, category, pose);
  }
  return true;
}

void FaceBase::reset() {
  // The keyframes and channels belong to this face: none of them may name a
  // mesh unloaded here, nor be drawn after a failed reload.
  MorphController* controller = MorphController::getInstance();
  controller->clearKeyframes();
  controller->resetChannels();
  unloadMeshes();
  Grael::TextureManager::getInstance()->destroyAll();
  face.release(true);
  fdp = std::make_shared<FDP>();
  // clear resets only the stream's flags; text logged so far stays until getErrorLog(true).
  errorLog.clear();
}

void FaceBase::unloadMeshes() {
  for (const std::string& file : loadedFiles) ModelFileFactory::unloadModel(file);
  loadedFiles.clear();
}

void FaceBase::applyFapFrame(const std::shared_ptr<IFapStream>& stream) { face.applyFapFrame(stream); }

Grael::Entity& FaceBase::update(std::int32_t elapsedMs) {
  MorphController* controller = MorphController::getInstance();
  // elapsedMs must not be negative: it is converted to unsigned.
  controller->update(static_cast<std::uint32_t>(elapsedMs));
  setTransform(controller->getHeadTransform());
  return controller->getResult();
}

void FaceBase::setTransform(const Grael::Transform& t) {
  face.getTransform() = t;
  // Construction makes no definition, so fdp stays null until the first load or reset.
  if (!fdp) return;
  fdp->translation = t.getTranslation();
  fdp->rotation = t.getRotation().toAxisAngle();
}

void FaceBase::rewindAnimation() { MorphController::getInstance()->rewindChannels(); }

std::int32_t FaceBase::loadAnim(std::istream& in) { return animProcessor.processScript(in); }

std::int32_t FaceBase::loadPho(std::istream& in, const std::string& dictionaryName) {
  return animProcessor.processPhonemes(in, dictionaryName);
}

std::string FaceBase::getErrorLog(bool clear) {
  const std::string text = errorLog.str();
  if (clear) {
    // str empties the text, and clear resets any flags a failed write set.
    errorLog.str(std::string());
    errorLog.clear();
  }
  return text;
}

void FaceBase::setEyePivots(const Grael::Vector3& left, const Grael::Vector3& right) {
  face.setEyePivots(left, right);
}

}  // namespace Mirel
