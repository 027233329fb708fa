#pragma once
// Mixes an expression pose into the current face pose vertex by vertex and
// axis by axis while protecting what speech needs. From the viseme keyframes
// it learns once, per vertex and axis, whether speech moves that vertex (the
// priority mask); there the expression gets only a share, and on the lips'
// vertical axis less still.

#include "engine/Entity.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Mirel {
class FDP;
}

namespace Grael {

class Blender {
 public:
  using IndexSet = std::set<std::uint16_t>;
  using PoseMap = std::map<std::string, Entity>;

  Blender() = default;
  Blender(const Blender&) = delete;
  Blender& operator=(const Blender&) = delete;
  // Releases the mask's meshes.
  ~Blender();

  // Stores the face definition (the lip cache is kept; the meshes found
  // without lip points are looked up again in the new definition).
  void setFDP(const std::shared_ptr<Mirel::FDP>& fdp) {
    fdp_ = fdp;
    lipless_.clear();
  }
  const std::shared_ptr<Mirel::FDP>& getFDP() const { return fdp_; }

  // Builds the priority mask from the viseme keyframes (alias -> pose) and
  // the neutral pose; returns a copy of the mask pose.
  Entity computePriority(const PoseMap& visemes, const Entity& rest);
  // The lip vertices of a mesh: the affected vertices of the inner- and
  // outer-lip feature points on it. Valid until the next call. A mesh found
  // without any is not looked up again until the next setFDP (a lookup walks
  // every item of the definition, and an expression blends every frame).
  const IndexSet& getMouthIndices(const std::string& meshName);
  // Mixes the expression's deformed vertices into the face's meshes in place;
  // false (with a message) when a pose is empty or no mask is computed.
  bool blend(Entity& face, const Entity& expression);

  // Steps of computePriority.
  void accumulate(const Entity& rest, Entity& acc, const Entity& pose);
  void normalise(Entity& acc);
  void zeroVertices(Entity& acc);
  void threshold(Entity& acc);

  const Entity& getMask() const { return mask_; }
  const Entity& getRest() const { return rest_; }

 private:
  std::map<std::string, IndexSet> mouthCache_;
  // Meshes the face definition gives no lip points.
  std::set<std::string> lipless_;
  std::shared_ptr<Mirel::FDP> fdp_;
  Entity rest_;
  Entity mask_;
  // The lip set of the last mesh looked up without cached lip points.
  IndexSet scratch_;
};

}  // namespace Grael

using Grael::Blender;
