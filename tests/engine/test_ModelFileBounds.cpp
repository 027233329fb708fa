// What one model file may make: at most kMaxModelMeshes meshes and as many
// drawables, textures under kMaxModelTextures names, and kMaxModelPoints
// vertices, texture points and normals summed over its meshes (each OBJ
// group's mesh holds every one read before the group ends). A file past a bound makes nothing at all: no mesh, no
// texture, no record; the reason names the file. A file within them loads.
#include <functional>

#include "ModelTestUtil.h"

using modeltest::ModelTest;

namespace {

std::string repeat(std::size_t n, const std::function<std::string(std::size_t)>& line) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += line(i);
  return text;
}

// An OBJ file of the given lists followed by `groups` groups G0, G1, ...
std::string objFile(std::size_t vertices, std::size_t texPoints, std::size_t normals, std::size_t groups) {
  return "mtllib m.mtl\n" + repeat(vertices, [](std::size_t i) { return "v " + std::to_string(i) + " 0 0\n"; }) +
         repeat(texPoints, [](std::size_t) { return std::string("vt 0.5 0.5\n"); }) +
         repeat(normals, [](std::size_t) { return std::string("vn 0 0 1\n"); }) +
         repeat(groups, [](std::size_t i) { return "g G" + std::to_string(i) + "\n"; });
}

}  // namespace

class ModelFileBounds : public ModelTest {};

TEST_F(ModelFileBounds, AFilePastABoundMakesNothingAndSaysWhy) {
  ASSERT_EQ(4096u, Grael::kMaxModelMeshes);
  ASSERT_EQ(4194304u, Grael::kMaxModelPoints);
  ASSERT_EQ(4096u, Grael::kMaxModelTextures);
  write("t.tga", modeltest::smallTga());
  write("m.mtl", "map_Kd t.tga\n");
  const std::string meshes = "it would make more than the 4096 meshes a model file may make";
  const std::string drawables = "it would make more than the 4096 drawables a model file may make";
  const std::string textures = "it would load more than the 4096 textures a model file may load";
  const std::string points =
      "its meshes would hold more than the 4194304 vertices, texture points and normals a model file may make";
  const std::string shape = "Shape { appearance Appearance { texture ImageTexture { url \"t.tga\" } } "
                            "geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] } "
                            "coordIndex [ 0, 1, 2, -1 ] } }\n";
  struct Case {
    const char* what;
    std::string file;
    std::string body;
    std::string reason;  // empty: the file loads
    std::size_t drawables;
  } cases[] = {
      {"one vertex, 5,000 groups", "groups.obj", objFile(1, 0, 0, 5000), meshes, 0},
      {"one vertex, 4,097 groups", "groups1.obj", objFile(1, 0, 0, 4097), meshes, 0},
      {"2,048 vertices, 2,100 groups", "copies.obj", objFile(2048, 0, 0, 2100), points, 0},
      {"2,048 vertices, 2,049 groups", "copies1.obj", objFile(2048, 0, 0, 2049), points, 0},
      {"one vertex, 1,024 texture points, 4,096 groups", "tex.obj", objFile(1, 1024, 0, 4096), points, 0},
      {"one vertex, 1,024 normals, 4,096 groups", "normals.obj", objFile(1, 0, 1024, 4096), points, 0},
      {"just within: one vertex, 1,023 texture points, 4,096 groups", "within1.obj", objFile(1, 1023, 0, 4096), "",
       4096},
      {"VRML97, 4,097 shapes", "shapes.wrl", "#VRML V2.0 utf8\n" + repeat(4097, [](std::size_t) { return "Shape { }\n"; }),
       drawables, 0},
      {"VRML97, 4,097 indexed face sets", "sets.wrl",
       "#VRML V2.0 utf8\n" + repeat(4097, [](std::size_t) { return "geometry IndexedFaceSet { }\n"; }), meshes, 0},
      {"VRML97, 4,097 texture names", "textures.wrl",
       "#VRML V2.0 utf8\n" + repeat(4097,
                                    [](std::size_t i) {
                                      return "texture ImageTexture { url \"t" + std::to_string(i) + ".tga\" }\n";
                                    }),
       textures, 0},
      {"VRML97, just within: 4,096 textured shapes", "within.wrl",
       "#VRML V2.0 utf8\n" + repeat(4096, [&](std::size_t) { return shape; }), "", 4096},
      {"VRML 1.0, 4,097 coordinate lists", "coords.wrl",
       "#VRML V1.0 ascii\nTexture2 { filename \"t.tga\" }\n" +
           repeat(4097, [](std::size_t) { return "Coordinate3 { point [ 0 0 0 ] }\n"; }),
       meshes, 0},
      {"VRML 1.0, just within: 4,096 coordinate lists", "within1.wrl",
       "#VRML V1.0 ascii\n" + repeat(4096, [](std::size_t) { return "Coordinate3 { point [ 0 0 0 ] }\n"; }), "",
       4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file, c.body);
    // What is there before: a mesh under a name the file uses, and a texture.
    // A refused file leaves both as they were.
    const std::string taken = c.file.rfind(".obj") != std::string::npos ? "G0" : c.file + "_0";
    auto* held = new Grael::DeformableGeometry(taken);
    Grael::MeshManager::getInstance()->registerMesh(held);
    ASSERT_NE(nullptr, Grael::TextureManager::getInstance()->load(folder + "t.tga", "held"));

    const Grael::DrawableList list = ModelFileFactory::loadModel(c.file, folder);
    EXPECT_EQ(c.drawables, list.size());
    if (c.reason.empty()) {
      EXPECT_TRUE(ModelFileFactory::lastReadErrors().empty()) << testing::PrintToString(ModelFileFactory::lastReadErrors());
      EXPECT_EQ(1u, ModelFileFactory::loadedModels().size());
      EXPECT_NE(held, mesh(taken));
    } else {
      EXPECT_EQ(std::vector<std::string>{"cannot read " + folder + c.file + ": " + c.reason},
                ModelFileFactory::lastReadErrors());
      EXPECT_TRUE(ModelFileFactory::loadedModels().empty());
      EXPECT_EQ(1u, Grael::MeshManager::getInstance()->getMeshCount());
      EXPECT_EQ(held, mesh(taken));
      EXPECT_EQ(1u, Grael::TextureManager::getInstance()->getTextureCount());
    }
    modeltest::clearAll();
  }
}
