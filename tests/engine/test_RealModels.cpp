// Public models shipped by Debian's assimp-testmodels package, loaded with the
// vertex and triangle counts that other tools report for them (assimp's
// "assimp info" for the OBJ files; a count of the point and index lists for
// the VRML97 file, which assimp does not read). Skipped when the package is
// not installed.
#include <filesystem>

#include "ModelTestUtil.h"

using modeltest::ModelTest;

namespace {

const char* kModels = "/usr/share/assimp/models/";

struct Counts {
  std::size_t drawables = 0;
  std::size_t vertices = 0;  // summed over the meshes, or of the last mesh for OBJ files
  std::size_t triangles = 0;
  std::size_t textured = 0;  // meshes with texture coordinates
};

}  // namespace

class RealModels : public ModelTest {
 protected:
  Counts loadCounted(const std::string& sub, const std::string& file, bool lastMeshVertices) {
    const std::string where = std::string(kModels) + sub;
    Counts c;
    if (!std::filesystem::exists(where + file)) return c;
    const auto list = ModelFileFactory::loadModel(file, where);
    c.drawables = list.size();
    for (const auto& d : list) {
      const Grael::DeformableGeometry* m = mesh(d->getMeshName());
      EXPECT_NE(nullptr, m) << d->getMeshName();
      if (!m) continue;
      EXPECT_EQ(0u, m->getIndices().size() % 3);
      EXPECT_EQ(m->getVertices().size(), m->getNormals().size()) << d->getMeshName();
      // Every vertex of a model with texture coordinates has one, so the
      // renderer draws the mesh textured.
      if (!m->getTexCoords().empty()) {
        EXPECT_EQ(m->getVertices().size(), m->getTexCoords().size()) << d->getMeshName();
        ++c.textured;
      }
      for (std::uint16_t i : m->getIndices()) EXPECT_LT(i, m->getVertices().size());
      c.vertices = lastMeshVertices ? m->getVertices().size() : c.vertices + m->getVertices().size();
      c.triangles += m->getIndices().size() / 3;
    }
    return c;
  }
  void requireModels() {
    if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels is not installed";
  }
};

TEST_F(RealModels, ObjFiles) {
  requireModels();
  if (IsSkipped()) return;
  struct Case {
    const char* file;
    std::size_t drawables, vertices, triangles, textured;
  } cases[] = {
      {"box.obj", 1, 8, 12, 0},            // quads, an object name, no groups
      {"WusonOBJ.obj", 1, 2117, 3732, 1},  // fewer normals (2076) than vertices
      {"spider.obj", 19, 762, 1368, 19},   // 19 groups over one vertex list, a library,
                                           // 302 texture coordinates
  };
  for (const Case& c : cases) {
    const Counts got = loadCounted("OBJ/", c.file, true);
    EXPECT_EQ(c.drawables, got.drawables) << c.file;
    EXPECT_EQ(c.vertices, got.vertices) << c.file;
    EXPECT_EQ(c.triangles, got.triangles) << c.file;
    EXPECT_EQ(c.textured, got.textured) << c.file;
  }
  EXPECT_NE(nullptr, mesh("1"));  // box.obj names its object "1"
}

TEST_F(RealModels, VrmlFile) {
  requireModels();
  if (IsSkipped()) return;
  // 24 shapes with named indexed face sets under nested transforms.
  const Counts got = loadCounted("WRL/", "MotionCaptureROM.WRL", false);
  EXPECT_EQ(24u, got.drawables);
  EXPECT_EQ(1042u, got.vertices);
  EXPECT_EQ(2000u, got.triangles);
  EXPECT_NE(nullptr, mesh("Bip01_Becken-FACES"));
}
