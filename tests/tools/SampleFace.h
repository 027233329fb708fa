#pragma once
// What the sample-face tests share: where the generated content lies, loading
// its poses through the engine, and drawing them off screen the way the face
// view draws the face (30-degree perspective, near 10, far 1000, lighting on,
// back faces culled, the camera placed from the head pose).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Drawable.h"
#include "engine/Math.h"
#include "engine/Renderer.h"

namespace sampleface {

// The content the build made with parlex-makeface (renditions included).
std::string tree();
// The face folder in it, ending with "/".
std::string faceFolder();

// The keyframe files in the order of the face definition (rest first), as
// alias, category and file.
struct KeyframeFile {
  std::string alias, category, file;
};
std::vector<KeyframeFile> keyframeFiles();

// Clears the model list, the batch, the meshes and the textures.
void clearEngine();

// An RGB picture read back from the frame buffer, rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t k = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[k], rgb[k + 1], rgb[k + 2]};
  }
  // Writes a binary PPM.
  bool save(const std::string& path) const;
};

// An off-screen frame buffer of its own size on the test's GL context.
class View {
 public:
  View(int width, int height);
  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // Clears to the clear colour (white, the default background) and draws the
  // drawables with the camera at the head pose: translation (pan x, pan y
  // truncated, zoom z) and rotation.
  Picture draw(const Grael::DrawableList& drawables, const Grael::Vector3& translation,
               const Grael::AxisAngle& rotation);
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

// Saves the picture as NAME.ppm in the folder named by PARLEX_SHOTS, when set.
void keep(const Picture& picture, const std::string& name);

}  // namespace sampleface
