#pragma once
// One face: its face definition, the drawn face entity, the reader of
// keyframe scripts and phoneme timings, and an in-memory log of load errors.
//
// Loading a face turns a face-definition file into meshes: its "Rest" meshes
// become the face entity's drawables, the meshes of every alias become
// keyframes of the morph controller, and the feature points' influences are
// computed into the meshes. Meshes come from a model batch file named after
// the face-definition file when there is one ("ivola.fdp" -> "ivola.dat"),
// else from the mesh files themselves.

#include "engine/Entity.h"
#include "engine/MeshInfo.h"
#include "engine/Transform.h"
#include "face/AnimProcessor.h"
#include "face/FaceEntity.h"

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Mirel {

class FDP;
class IFapStream;

class FaceBase {
 public:
  FaceBase();
  FaceBase(const FaceBase&) = delete;
  FaceBase& operator=(const FaceBase&) = delete;

  // Runs the face entity's influence calculators with the held definition.
  virtual void initInfluenceCalculators();
  // Loads the face-definition file folder + file and its meshes; the folder
  // ends with its separator ("Faces/ivola/"). False when the file cannot be
  // read or no rest mesh loads.
  virtual bool load(const std::string& file, const std::string& folder);
  // Resets (the face's meshes and every texture go).
  virtual ~FaceBase();

  std::shared_ptr<FDP> getFDP() const { return fdp; }
  void applyFapFrame(const std::shared_ptr<IFapStream>& stream);
  // Steps the keyframe animation by the elapsed milliseconds, takes the head
  // transform into the face and returns the pose to draw.
  Grael::Entity& update(std::int32_t elapsedMs);
  // The face's transform := t; the definition's head pose follows it.
  void setTransform(const Grael::Transform& t);
  void rewindAnimation();
  // A keyframe script; its end time in ms.
  std::int32_t loadAnim(std::istream& in);
  // A phoneme timing file through the named dictionary; the time it covers in ms.
  std::int32_t loadPho(std::istream& in, const std::string& dictionaryName);
  // The load errors, one a line; emptied afterwards when clear is set.
  std::string getErrorLog(bool clear);
  void setEyePivots(const Grael::Vector3& left, const Grael::Vector3& right);

  // Unloads the face's meshes, every texture, the keyframes and channels of
  // the morph controller; a fresh default definition.
  void reset();
  // File names of the rest meshes that loaded, in load order.
  const std::vector<std::string>& getLoadedFiles() const { return loadedFiles; }

  // Read by the application: the phoneme total and the dictionaries.
  AnimProcessor animProcessor;

 protected:
  bool loadRestMeshes(const std::vector<MeshInfo>& records, const std::string& folder);
  bool loadMorphTargets(const std::map<std::string, std::vector<MeshInfo>>& aliases,
                        const std::string& folder);
  // Loads one mesh file of the face through the model-file factory. Why a
  // file that is there could not be read goes to the error log: after
  // "Could not load mesh: <file>" when nothing loaded (a line that a
  // keyframe's mesh, `sayMissing`, gets also when its file is not there),
  // else after "Mesh <file>: " (a material library it names).
  Grael::DrawableList loadMeshFile(const MeshInfo& record, const std::string& folder, bool sayMissing);
  void unloadMeshes();

  std::shared_ptr<FDP> fdp;
  std::stringstream errorLog;

 public:
  // The drawn face: its drawables for the render list, its transform.
  FaceEntity face;

 protected:
  std::vector<std::string> loadedFiles;
};

}  // namespace Mirel
