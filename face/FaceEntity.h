#pragma once
// The drawn face: an entity whose drawables are the rest-pose meshes of the
// face. It puts one frame of a FAP stream on the face: a viseme record mixes
// two viseme keyframes into the face, an expression record blends expression
// keyframes in through the controller's blender, a frame with neither hands
// the stream to every drawable (which then deforms its mesh by the low-level
// FAP values when drawn), and the three head FAPs turn the head every frame.
//
// After a load it binds drawables to their feature-point roles, gives the eye
// drawables their pivots and runs the influence calculators of every feature
// point into the meshes' influence slots.

#include "engine/Entity.h"
#include "engine/Math.h"

#include <map>
#include <memory>
#include <string>

namespace Mirel {

class FDP;
class IFapStream;

class FaceEntity : public Grael::Entity {
 public:
  using BindingMap = std::map<std::string, std::string>;

  FaceEntity() = default;
  ~FaceEntity() override = default;

  // Keyframe alias of a viseme number (0 to 14; 7 shows the same "d" as 4;
  // any other number "Rest").
  static std::string getVisemeName(int number);
  // Keyframe alias of an expression number (1 to 6; any other number "Rest").
  static std::string getExpressionName(int number);

  // Every drawable whose mesh name is a key of the map gets the mapped
  // binding; the others keep theirs.
  void bindDrawables(const BindingMap& bindings);
  // Drawables bound "LeftEye" get the left pivot, those bound "RightEye" the
  // right one.
  void setEyePivots(const Grael::Vector3& left, const Grael::Vector3& right);
  // Clears the influence slots of the face's meshes, then runs every
  // calculator of every feature point into the mesh the point moves. Points
  // whose mesh is not one of the face's (not loaded, or not drawn) are passed
  // over.
  void initInfluenceCalculators(const FDP& fdp);
  // Puts the stream's current frame on the face. Values a short frame lacks
  // count as 0 (an empty frame is a frame of zeros); a viseme blend or an
  // expression intensity outside 0 to 63 acts as the nearer end.
  void applyFapFrame(const std::shared_ptr<IFapStream>& stream);
};

// The binding rule of bindDrawables, for any pose.
void bindDrawablesByMeshName(Grael::Entity& pose, const FaceEntity::BindingMap& bindings);

}  // namespace Mirel
