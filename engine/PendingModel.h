#pragma once
// What one model file makes, held back until the whole file has been read
// and found within the bounds of one model file (IModelLoader.h): then its
// meshes are registered and its textures loaded, each in the order the file
// asked for them. A file past a bound makes nothing: what was held back is
// dropped, the mesh and texture managers are left as they were, and the
// reason is kept. The counts are taken before what they count is made, so a
// refused file costs about what reading it costs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Grael {

class DeformableGeometry;

class PendingModel {
 public:
  // `path` names the file in the reason.
  explicit PendingModel(std::string path);
  ~PendingModel();
  PendingModel(const PendingModel&) = delete;
  PendingModel& operator=(const PendingModel&) = delete;

  // One more mesh, one more drawable, `count` more vertices, texture points
  // and normals held by a mesh: false once the file is past a bound (and
  // from then on), with the reason.
  bool countMesh();
  bool countDrawable();
  bool countPoints(std::uint64_t count);

  bool refused() const { return !reason_.empty(); }
  // "cannot read <path>: <why>" once refused; empty before.
  const std::string& reason() const { return reason_; }

  // A mesh to register once the file is accepted (counted with countMesh,
  // its points with countPoints, before it was made).
  void addMesh(std::unique_ptr<DeformableGeometry> mesh);
  // A texture to load once the file is accepted: the texture manager's load
  // of the file under the name, once for each file and name. Names count
  // once each; false when the file would ask for more than kMaxModelTextures.
  bool addTexture(const std::string& file, const std::string& name);

  // Registers the meshes and loads the textures held back. Nothing when
  // refused.
  void commit();

 private:
  bool refuse(const std::string& why);
  // One more of the meshes or drawables `made` counts.
  bool countPart(std::size_t& made, const char* what);

  std::string path_;
  std::string reason_;
  std::size_t meshes_ = 0;
  std::size_t drawables_ = 0;
  std::uint64_t points_ = 0;
  std::vector<std::unique_ptr<DeformableGeometry>> held_;
  std::vector<std::pair<std::string, std::string>> textures_;
  std::set<std::string> textureNames_;
  std::set<std::pair<std::string, std::string>> asked_;
};

}  // namespace Grael
