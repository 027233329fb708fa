#pragma once
// The face definition of the sample face: head pose, FAP units measured from
// the geometry, the keyframe entities with their bindings and eye pivots, and
// the feature points with the vertices they move and how each FAP weights them.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Head.h"
#include "Mesh.h"

namespace makeface {

// The five units as the face-definition file gives them (before the loader's
// division by 1024), in model units.
struct FAPUnits {
  double ES0 = 0, IRISD0 = 0, ENS0 = 0, MNS0 = 0, MW0 = 0;
};

struct FeaturePoint {
  std::string name;  // MPEG-4 feature point number, e.g. "2.2"
  int mesh = 0;      // Part of the rest pose it moves
  int control = 0;   // control vertex
  std::set<int> indices;
  std::vector<std::pair<int, std::string>> influences;  // FAP number and calculator type
  double weight = 0.5;  // coefficient of its influences: the control vertex moves by twice it times the FAP
};

// Every feature point of the face, measuring points included.
std::vector<FeaturePoint> featurePoints(const Head& head, const std::vector<Mesh>& rest);

// The units from the feature points: ES0 = |3.5 - 3.6|, IRISD0 = |3.1 - 3.3|,
// ENS0 = y(3.5) - y(9.15), MNS0 = y(9.15) - y(2.2), MW0 = |8.3 - 8.4|.
FAPUnits measureUnits(const std::vector<FeaturePoint>& points, const std::vector<Mesh>& rest);

// Head translation that shows the whole rest pose centred at 80% of the
// view's height, with a 30-degree vertical field of view; the pan (x, y) is
// whole, as the face view truncates it.
V3 headTranslation(const std::vector<Mesh>& rest);

// Largest number of influences any vertex of a mesh gets.
int mostInfluences(const std::vector<FeaturePoint>& points, int mesh, std::size_t vertexCount);

// The face-definition file of the face and its feature points; its meshes lie
// in `meshPath`, relative to the file's folder (empty: in that folder).
std::string faceDefinition(const Head& head, const std::vector<Mesh>& rest, const std::vector<FeaturePoint>& points,
                           const std::string& meshPath = "");

}  // namespace makeface
