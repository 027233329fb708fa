#pragma once
// Writing the face: numbers as the loaders read them back, the mesh formats
// (VRML97, VRML 1.0, OBJ with MTL, the binary model batch) and plain files.

#include <string>
#include <vector>

#include "Mesh.h"

namespace makeface {

// Decimals kept of vertex positions and of texture coordinates.
constexpr int kPositionDecimals = 3;
constexpr int kTexCoordDecimals = 4;

// The shortest fixed-point text of v with at most `decimals` decimals
// ("12.5", "-3", "0.125"); never "-0", never an exponent.
std::string num(double v, int decimals);
// The 32-bit float a loader reads from num(v, decimals).
float quantised(double v, int decimals);

// Rounds every position and texture coordinate of the meshes to what their
// files hold, so that every format gives the same numbers.
void quantise(std::vector<Mesh>& meshes);

// One VRML97 file holding every mesh; each mesh is named with DEF as its
// name followed by `suffix`.
std::string vrml97(const std::vector<Mesh>& meshes, const std::string& suffix);
// One VRML 1.0 file holding every mesh (the loader names them itself).
std::string vrml1(const std::vector<Mesh>& meshes);
// One OBJ file of one mesh (group named after the mesh) and its material library.
std::string obj(const Mesh& mesh, const std::string& mtlName);
std::string mtl(const Mesh& mesh);

// A model of the batch: the file name it answers to and its meshes.
struct BatchModel {
  std::string file;
  std::string suffix;  // added to the mesh names, as in the model's VRML97 file
  std::vector<Mesh> meshes;
};
// The binary model batch of the models; false when the file cannot be written.
bool writeBatch(const std::string& path, const std::vector<BatchModel>& models);

// Writes a file, making its folder; false on failure.
bool writeFile(const std::string& path, const std::string& content);

}  // namespace makeface
