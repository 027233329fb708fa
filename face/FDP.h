#pragma once
// The in-memory form of one face definition: its feature points, the units of
// its FAP values, the head pose and the pivots of the two eyes.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "face/FapStream.h"
#include "face/InfluenceCalculator.h"

namespace Mirel {

// One feature point: the mesh it moves, its control vertex on that mesh, the
// vertices it moves, and one influence calculator per FAP that moves it. The
// item owns its calculators.
class FDPItem {
 public:
  explicit FDPItem(const std::string& name);
  ~FDPItem();
  FDPItem(const FDPItem&) = delete;
  FDPItem& operator=(const FDPItem&) = delete;

  std::string getName() const { return name; }
  std::set<std::uint16_t> getIndices() const { return indices; }

  // Deletes every calculator.
  void clearInfluences();
  // Deletes the first calculator of that FAP number (counted from 1), of a
  // coefficient less than 0.00001 away and of that type name; false when none
  // matches.
  bool removeInfluence(const std::string& typeName, float coefficient, std::uint16_t fapNumber);
  // Makes a calculator of that type (nothing happens when the type is not
  // registered), runs it on this item and stores it at the position, replacing
  // the one there, or appends it when the position is at or past the end.
  void setInfluence(std::uint32_t position, const std::string& typeName, float coefficient,
                    std::uint16_t fapIndex);

  // One calculator per FAP that moves this point, in the order of the file.
  std::vector<std::unique_ptr<IInfluenceCalculator>> influences;
  // The file has given the control vertex.
  bool hasIndex = false;
  // The feature point's name, e.g. "2.2" or "8.1".
  std::string name;
  // The control vertex: an index into the rest vertices of the mesh `affects`.
  std::uint16_t index = 0;
  // Name of the mesh this point moves.
  std::string affects;
  // The vertices of that mesh this point moves, ascending.
  std::set<std::uint16_t> indices;
};

class FDP {
 public:
  FDP();
  ~FDP();
  FDP(const FDP&) = delete;
  FDP& operator=(const FDP&) = delete;

  Grael::Vector3 getLeftEyePivot() const { return leftEyePivot; }
  Grael::Vector3 getRightEyePivot() const { return rightEyePivot; }
  Grael::Vector3 getTranslation() const { return translation; }

  // The first item of that name on that mesh, or null; it stays owned here.
  FDPItem* findItem(const std::string& itemName, const std::string& meshName) const;
  // Deletes every item on that mesh; the others keep their order.
  void removeItems(const std::string& meshName);
  // Deletes every item, in list order.
  void clearItems();

  // The feature points, in the order of the file; only ever appended to.
  std::vector<std::unique_ptr<FDPItem>> items;
  FAPU fapu;
  // Head rotation, axis and angle in radians.
  Grael::AxisAngle rotation{0.0f, 0.0f, 1.0f, 0.0f};
  Grael::Vector3 translation;
  // Pivots of the drawables bound to "LeftEye" and "RightEye".
  Grael::Vector3 leftEyePivot{-33.8f, -33.2f, -28.8f};
  Grael::Vector3 rightEyePivot{33.8f, -33.2f, -28.8f};
};

}  // namespace Mirel
