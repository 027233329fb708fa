#pragma once
// What the sample-face tests share: where the generated content lies, loading
// its poses through the engine, and drawing them off screen the way the face
// view draws the face (30-degree perspective, near 10, far 1000, lighting on,
// back faces culled, the camera placed from the head pose).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "face/FAPFile.h"
#include "face/FDP.h"
#include "face/FaceBase.h"

#include "engine/DeformableGeometry.h"
#include "engine/Drawable.h"
#include "engine/Math.h"
#include "engine/Renderer.h"
#include "support/Picture.h"

namespace sampleface {

// The content the build made with parlex-makeface (renditions included).
std::string tree();
// The face folder in it, ending with "/": the face definition, its VRML97
// files and textures, and the batch "ivola.dat" of the same meshes, which a
// face load reads instead of the VRML97 files.
std::string faceFolder();
// The same face without a batch, ending with "/": a face definition whose
// meshes are the VRML97 files of faceFolder(), which a face load reads.
std::string meshFilesFolder();

// The keyframe files in the order of the face definition (rest first), as
// alias, category and file.
struct KeyframeFile {
  std::string alias, category, file;
};
std::vector<KeyframeFile> keyframeFiles();

// Opens an animation of the tree's "Faps/" folder ("joy.fap"...) with the
// face's units.
bool openFap(Mirel::FAPFile& stream, const std::string& file, const Mirel::FAPU& units);

// Clears the morph controller, the model list, the batch, the meshes and the
// textures.
void clearEngine();

// The mesh registered under a name (null when there is none).
Grael::DeformableGeometry* mesh(const std::string& name);

// The face loaded by the face base object as the player loads it: the face
// definition, the rest meshes as the face's drawables, bound and given their
// eye pivots, the influences of every feature point computed into the meshes,
// and the keyframes in the morph controller.
struct Face {
  std::shared_ptr<Mirel::FaceBase> base;
  std::shared_ptr<Mirel::FDP> fdp;
  Grael::DrawableList rest;
  // The binding of every bound rest drawable, by mesh name.
  std::map<std::string, std::string> bindings;
  std::vector<std::string> restFiles;
  // The rest drawable bound to `binding`, or of mesh `name`.
  Grael::DrawablePtr drawable(const std::string& name) const;
};
// Loads ivola.fdp of the folder through Mirel::FaceBase. False (with a test
// failure) when it does not load, or says anything on the error stream or in
// its error log.
bool loadFace(const std::string& folder, Face& face);

// Position of a feature point's control vertex on the mesh of the same part
// in a pose (the pose's mesh name is the rest name followed by `suffix`).
Grael::Vector3 featurePoint(const Mirel::FDP& fdp, const std::string& name, const std::string& suffix = "");

// Attaches a stream to every drawable and marks it dirty, as the face does with
// a frame that carries low-level FAPs.
void attach(const Grael::DrawableList& drawables, const std::shared_ptr<Mirel::IFapStream>& stream);

// A picture read back from the frame buffer, its pixels addressed from the
// top left as project() gives places (the rows stay as OpenGL reads them).
struct Picture : testsupport::Picture {
  std::array<int, 3> at(int x, int y) const {
    const Colour c = testsupport::Picture::at(x, height - 1 - y);
    return {c[0], c[1], c[2]};
  }
};

// An off-screen frame buffer of its own size on the test's GL context.
class View {
 public:
  View(int width, int height);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Clears to the background (white, the face view's default) and draws the
  // drawables with the camera at the head pose: translation (pan x, pan y
  // truncated, zoom z) and rotation.
  Picture draw(const Grael::DrawableList& drawables, const Grael::Vector3& translation,
               const Grael::AxisAngle& rotation, const std::array<float, 3>& background = {1, 1, 1});
  // draw() in its steps, for drawing more than once under one camera: begin()
  // binds the buffer, sets the state and the camera and clears; finish()
  // waits for the drawing, reads the picture back and leaves the buffer.
  void begin(const Grael::Vector3& translation, const Grael::AxisAngle& rotation,
             const std::array<float, 3>& background = {1, 1, 1});
  Picture finish();
  // Pixel position of a model point under the last draw's camera (y from the top).
  std::array<double, 2> project(const Grael::Vector3& p) const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  unsigned fbo_ = 0, colour_ = 0, depth_ = 0;
  double modelView_[16]{}, projection_[16]{};
  int viewport_[4]{};
};

// Keeps the picture as NAME.png in the folder named by PARLEX_SHOTS, when set.
inline void keep(const Picture& picture, const std::string& name) { picture.keep(name); }

}  // namespace sampleface
