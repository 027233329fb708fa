#pragma once
// Writing the face: numbers as the loaders read them back, the mesh formats
// (VRML97, VRML 1.0, OBJ with MTL, the binary model batch) and plain files.

#include <string>
#include <vector>

#include "Head.h"
#include "Mesh.h"

namespace makeface {

// Decimals kept of vertex positions and of texture coordinates.
constexpr int kPositionDecimals = 2;
constexpr int kTexCoordDecimals = 4;

// The shortest fixed-point text of v with at most `decimals` decimals
// ("12.5", "-3", "0.125"); never "-0", never an exponent.
std::string num(double v, int decimals);
// The 32-bit float a loader reads from num(v, decimals).
float quantised(double v, int decimals);

// Rounds every position and texture coordinate of the meshes to what their
// files hold, so that every format gives the same numbers.
void quantise(std::vector<Mesh>& meshes);
// The same for a pose of those meshes: `restRaw` are the rest positions
// before rounding, `rest` the rounded meshes; a vertex at its rest place takes
// the rest pose's rounded value.
Positions quantise(const Positions& pose, const Positions& restRaw, const std::vector<Mesh>& rest);

// VRML97 files of the poses of one face: one file holds every mesh, each
// named with DEF as its rest name followed by the pose's suffix. What all
// poses share (texture points, index lists, unmoved points) is written once.
class Vrml97Writer {
 public:
  explicit Vrml97Writer(const std::vector<Mesh>& rest);
  std::string write(const Positions& pose, const std::string& suffix) const;

 private:
  struct Cached {
    std::string head;                 // up to the point list
    std::vector<std::string> points;  // each rest point's text
    std::string tail;                 // after the point list
  };
  const std::vector<Mesh>& rest_;
  std::vector<Cached> cached_;
};
// One VRML 1.0 file holding every mesh (the loader names them itself).
std::string vrml1(const std::vector<Mesh>& meshes);
// One OBJ file of one mesh (group named after the mesh) and its material library.
std::string obj(const Mesh& mesh, const std::string& mtlName);
std::string mtl(const Mesh& mesh);

// A model of the batch: the file name it answers to and its meshes.
struct BatchModel {
  std::string file;
  std::string suffix;  // added to the mesh names, as in the model's VRML97 file
  const Positions* positions;
};
// The binary model batch of the models, poses of the rest meshes; false when
// the file cannot be written.
bool writeBatch(const std::string& path, const std::vector<Mesh>& rest, const std::vector<BatchModel>& models);

// Writes a file, making its folder; false on failure.
bool writeFile(const std::string& path, const std::string& content);

}  // namespace makeface
