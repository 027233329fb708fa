/*
 * Keeps a mesh's rest pose beside a deformed copy that is drawn, and moves that copy by weighted
 * FAP influences. resetInfluences sizes eight slots per rest vertex, addInfluence fills free
 * slots, and deform rebuilds each deformed vertex as its rest position plus, for each used slot,
 * the FAP's direction times the stream value times the weight. The deformed list is filled from
 * the first rest vertices set or read and afterwards keeps its length. Until initFapDirections
 * runs, no slot contributes.
 */
#include "engine/DeformableGeometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Grael {

// Shared by every mesh; deform reads only its first kFapCount entries and skips every slot while
// it is empty.
std::vector<Vector3> fapDirections;

void initFapDirections() {
  static const Vector3 kDirections[Mirel::kFapCount] = {
    {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f},  // FAP 1-4
    {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f},  // FAP 5-8
    {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},  // FAP 9-12
    {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f},  // FAP 13-16
    {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.5f}, {0.0f, -1.0f, 0.5f},  // FAP 17-20
    {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f},  // FAP 21-24
    {0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f},  // FAP 25-28
    {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},  // FAP 29-32
    {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},  // FAP 33-36
    {-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f},  // FAP 37-40
    {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f},  // FAP 41-44
    {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {0.0f, -1.0f, 0.0f},  // FAP 45-48
    {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},  // FAP 49-52
    {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f},  // FAP 53-56
    {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f},  // FAP 57-60
    {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f},  // FAP 61-64
    {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f},  // FAP 65-68
  };
  // Appends rather than replaces: a second call doubles the list, and deform still reads only the
  // first kFapCount entries.
  fapDirections.insert(fapDirections.end(), std::begin(kDirections), std::end(kDirections));
}

DeformableGeometry::DeformableGeometry(const std::string& name) : IndexedFaceSet(name) {}

DeformableGeometry::~DeformableGeometry() = default;

DeformableGeometry& DeformableGeometry::operator=(const DeformableGeometry& other) {
  if (&other == this) return *this;
  IndexedFaceSet::operator=(other);
  deformed_ = other.deformed_;
  fapIds_ = other.fapIds_;
  weights_ = other.weights_;
  return *this;
}

bool DeformableGeometry::readBinary(std::FILE* f) {
  if (!IndexedFaceSet::readBinary(f)) return false;
  // Only an empty deformed list is seeded, so rereading a mesh that already has a deformed pose
  // keeps that pose and its length while the rest pose changes.
  if (deformed_.empty()) deformed_ = getVertices();
  return true;
}

bool DeformableGeometry::writeBinary(std::FILE* f) const { return IndexedFaceSet::writeBinary(f); }

void DeformableGeometry::setVertices(const std::vector<Vector3>& vertices) {
  Geometry::setVertices(vertices);
  if (deformed_.empty()) deformed_ = vertices;
}

void DeformableGeometry::setVertices(const Vector3* points, std::size_t count) {
  Geometry::setVertices(points, count);
  if (deformed_.empty()) deformed_ = getVertices();
}

void DeformableGeometry::deform(const std::shared_ptr<Mirel::IFapStream>& stream) {
  if (stream) deform(*stream);
}

void DeformableGeometry::deform(const Mirel::IFapStream& stream) {
  if (deformed_.empty()) return;
  const std::vector<float>& v = stream.current;
  const std::vector<Vector3>& rest = getVertices();
  // Vertices past the rest pose (the rest pose shrank after the deformed list
  // was filled) have no rest position and stay where they are.
  const std::size_t count = std::min(deformed_.size(), rest.size());
  // Number of vertices that own all eight slots; e.g. resetInfluences on 100 vertices gives 800
  // weights and 800 ids, so 100, while vertices past it keep their rest position.
  const std::size_t slotted = std::min(weights_.size(), fapIds_.size()) / kInfluenceSlots;
  const std::size_t directions = std::min(fapDirections.size(), Mirel::kFapCount);
  for (std::size_t i = 0; i < count; ++i) {
    Vector3 d = rest[i];
    if (i < slotted) {
      const std::size_t base = kInfluenceSlots * i;
      for (std::size_t s = 0; s < kInfluenceSlots; ++s) {
        const std::uint16_t id = fapIds_[base + s];
        if (id == 0 || id >= directions) continue;
        const float value = Mirel::fapValueOrZero(v, id);
        if (value == 0.0f) continue;
        // Example: rest (1, 2, 3) and one slot of weight 0.5 whose FAP value is 2 give f = 1, so
        // the vertex becomes (1, 2, 3) plus that FAP's direction once.
        const float f = value * weights_[base + s];
        d = d + fapDirections[id] * f;
      }
    }
    deformed_[i] = d;
  }
}

void DeformableGeometry::addInfluence(const std::set<std::uint16_t>& indices,
                                      const std::vector<float>& weights, std::uint16_t fapId) {
  if (weights.empty() || fapId >= Mirel::kFapCount) return;
  const std::size_t slotted = std::min(weights_.size(), fapIds_.size()) / kInfluenceSlots;
  std::size_t k = 0;
  // A std::set iterates in ascending order, so weights pair with indices smallest first: indices
  // {9, 2, 7} and weights {0.1, 0.2} give 2 with 0.1 and 7 with 0.2, and 9 gets nothing.
  for (std::uint16_t c : indices) {
    if (k >= weights.size()) break;
    const float w = weights[k++];
    // A NaN or infinite weight would take a slot and make the vertex NaN.
    if (c >= slotted || !std::isfinite(w)) continue;
    const std::size_t base = kInfluenceSlots * c;
    for (std::size_t s = 0; s < kInfluenceSlots; ++s) {
      // A slot counts as free by its weight of 0.0 alone, so a stored weight of 0.0 leaves it free
      // for the next influence.
      if (weights_[base + s] == 0.0f) {
        weights_[base + s] = w;
        fapIds_[base + s] = fapId;
        break;
      }
    }
  }
}

void DeformableGeometry::resetInfluences() {
  // Sized from the current rest pose; addInfluence skips every vertex until this has run, and
  // vertices added to the rest pose later stay unslotted until it runs again.
  const std::size_t n = getVertices().size() * kInfluenceSlots;
  weights_.assign(n, 0.0f);
  fapIds_.assign(n, 0);
}

void DeformableGeometry::setDeformedVertices(const std::vector<Vector3>& vertices) {
  deformed_ = vertices;
  computeNormals();
}

void DeformableGeometry::setDeformedPose(std::vector<Vector3> vertices, const std::vector<Vector3>& normals) {
  deformed_ = std::move(vertices);
  setNormals(normals);
}

void DeformableGeometry::restoreRestPose() {
  const std::vector<Vector3>& rest = getVertices();
  if (deformed_.empty()) {
    deformed_ = rest;
  } else {
    const std::size_t count = std::min(deformed_.size(), rest.size());
    // Only the overlap is copied: entries of a longer deformed list keep their values, and the
    // list never changes length here.
    std::copy(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(count), deformed_.begin());
  }
  computeNormals();
}

}  // namespace Grael
