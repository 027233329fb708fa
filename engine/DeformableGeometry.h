#pragma once
// The mesh class of the system: a rest pose (the vertices), the deformed
// vertices that are drawn, and eight weighted FAP influence slots per vertex.
// deform() moves every vertex by the sum over its used slots of
// fapDirections[fap] * (value of the fap in the stream's current frame * weight).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/IndexedFaceSet.h"
#include "face/FapStream.h"

namespace Grael {

// Influence slots per vertex.
constexpr std::size_t kInfluenceSlots = 8;

class DeformableGeometry : public IndexedFaceSet {
 public:
  explicit DeformableGeometry(const std::string& name);
  DeformableGeometry(const DeformableGeometry&) = default;
  ~DeformableGeometry() override;

  // Rest vertices, normals, texture coordinates and indices, then the
  // deformed vertices and the influences := the other's; the name stays.
  DeformableGeometry& operator=(const DeformableGeometry& other);

  // Reads the mesh block; after a successful read an empty deformed list
  // starts as a copy of the rest vertices.
  bool readBinary(std::FILE* f) override;
  // The same block as an indexed face set: nothing of the influences or the
  // deformed vertices.
  bool writeBinary(std::FILE* f) const override;

  // Rest vertices := the list; an empty deformed list becomes the same list.
  // Once the deformed list is filled only the rest pose changes.
  void setVertices(const std::vector<Vector3>& vertices) override;
  // The same for a pointer and a count when called on a DeformableGeometry.
  // Through a Geometry reference the base setter runs instead and leaves the
  // deformed list alone (that is how a mesh block's vertices are set).
  void setVertices(const Vector3* points, std::size_t count);

  // Recomputes the deformed vertices from the stream's current values. A FAP
  // position the current frame does not reach counts as 0 (an exhausted stream
  // has no values); slots of FAP positions outside 0..67 take no part. The
  // normals are not touched.
  void deform(const Mirel::IFapStream& stream);
  // As above; a null stream changes nothing.
  void deform(const std::shared_ptr<Mirel::IFapStream>& stream);

  // Pairs the k-th smallest vertex number with weights[k] and stores each pair
  // in the vertex's first slot of weight 0.0 (a full vertex drops it). Pairs of
  // vertices past the slots sized by the last resetInfluences(), pairs whose
  // weight is not a finite number, and influences of a FAP position outside
  // 0..67, are skipped.
  void addInfluence(const std::set<std::uint16_t>& indices, const std::vector<float>& weights,
                    std::uint16_t fapId);
  // Eight free slots (weight 0.0, FAP 0) per rest vertex.
  void resetInfluences();

  // Deformed := the list; then the normals of the rest pose.
  void setDeformedVertices(const std::vector<Vector3>& vertices);
  // Deformed := the vertices and normals := the normals, as they are: what
  // setDeformedVertices and then setNormals leave, without computing the
  // normals that setNormals replaces (a blended pose keeps blended normals).
  void setDeformedPose(std::vector<Vector3> vertices, const std::vector<Vector3>& normals);
  // Deformed := the rest vertices (filling an empty list); then the normals of
  // the rest pose.
  void restoreRestPose();

  const std::vector<Vector3>& getDeformedVertices() const { return deformed_; }
  // Entry 8i + s: slot s of vertex i.
  const std::vector<float>& getInfluenceWeights() const { return weights_; }
  const std::vector<std::uint16_t>& getInfluenceFapIds() const { return fapIds_; }

 private:
  std::vector<float> weights_;
  std::vector<std::uint16_t> fapIds_;
  std::vector<Vector3> deformed_;
};

// Displacement direction per FAP position (entry k for FAP k + 1), filled by
// initFapDirections(). The directions are not normalised.
extern std::vector<Vector3> fapDirections;

// Appends the 68 directions to fapDirections (run by the first
// MeshManager::getInstance()).
void initFapDirections();

}  // namespace Grael
