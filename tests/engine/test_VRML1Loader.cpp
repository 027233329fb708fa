// The VRML 1.0 loader: one mesh per "Coordinate3", point lists read one point
// per line, index lists and texture layers.
#include "ModelTestUtil.h"
#include "engine/VRML1Loader.h"

using modeltest::ModelTest;

// Each load writes the body under the VRML 1.0 header into the test folder and loads it from there
// by bare file name.
class VRML1 : public ModelTest {
 protected:
  Grael::DrawableList load(const std::string& name, const std::string& body) {
    write(name, "#VRML V1.0 ascii\n" + body);
    return Grael::VRML1Loader().loadModel(name, folder);
  }
};

namespace {

// One Separator holding a quad: four points, four texture coordinates, a texture file and one face
// whose textureCoordIndex runs in reverse, so vertex i takes texture coordinate 3 - i.
std::string part(const std::string& texture) {
  return "Separator {\n"
         "Coordinate3 { point [\n"
         "  0 0 0,\n"
         "  1 0 0,  # a comment after the separator\n"
         "  1 1 0,\n"
         "  0 1 0 ]\n"
         "}\n"
         "TextureCoordinate2 { point [\n"
         "  0 0,\n"
         "  1 0,\n"
         "  1 1,\n"
         "  0 1 ]\n"
         "}\n"
         "Texture2 { filename \"" +
         texture +
         "\" }\n"
         "IndexedFaceSet { coordIndex [ 0, 1, 2, 3, -1 ]\n"
         "  materialIndex [ 0 ]\n"
         "  textureCoordIndex [ 3, 2, 1, 0, -1 ]\n"
         "  normalIndex [ 0, 0, 0, 0, -1 ] }\n"
         "}\n";
}

}  // namespace

TEST_F(VRML1, OneMeshAndTexturePerCoordinate3) {
  write("skin.tga", modeltest::smallTga());
  write("eyes.tga", modeltest::smallTga());
  const auto list = load("face.wrl", part("skin.tga") + part("eyes.tga"));
  // Unnamed meshes are named from the file name and a counter that starts at 0.
  EXPECT_EQ((std::vector<std::string>{"face.wrl_0", "face.wrl_1"}), meshNames(list));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("skin.tga", list[0]->getTexName(0));
  EXPECT_EQ("eyes.tga", list[1]->getTexName(0));
  EXPECT_TRUE(hasTexture("skin.tga"));
  EXPECT_TRUE(hasTexture("eyes.tga"));
  for (const char* name : {"face.wrl_0", "face.wrl_1"}) {
    Grael::DeformableGeometry* m = mesh(name);
    ASSERT_NE(nullptr, m) << name;
    EXPECT_EQ(4u, m->getVertices().size());
    // The quad's single face of four indices is fanned from its first vertex into two triangles.
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}), m->getIndices());
    // Vertex 0 takes texture coordinate 3, (0, 1); vertex 1 takes coordinate 2, (1, 1); and so on.
    const std::vector<Grael::Vector2> tex = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    EXPECT_EQ(tex, m->getTexCoords());
    EXPECT_EQ(4u, m->getNormals().size());
  }
}

TEST_F(VRML1, PointsOnOneLineYieldOnlyTheFirst) {
  // The second point shares a line with the first and is skipped, leaving (0, 0, 0) and (1, 1, 0);
  // index 2 of the face then lies past the two vertices.
  load("line.wrl",
       "Coordinate3 { point [ 0 0 0, 1 0 0,\n 1 1 0 ]\n}\n"
       "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n");
  ASSERT_NE(nullptr, mesh("line.wrl_0"));
  const std::vector<Grael::Vector3> points = {{0, 0, 0}, {1, 1, 0}};
  EXPECT_EQ(points, mesh("line.wrl_0")->getVertices());
  // The face refers to vertices the mesh does not have and is dropped.
  EXPECT_TRUE(mesh("line.wrl_0")->getIndices().empty());
}

TEST_F(VRML1, FieldOrderAndPendingData) {
  // Texture indices before coordIndex are skipped by the search for coordIndex;
  // data that precedes the first Coordinate3 waits for it.
  const auto list = load(
      "order.wrl",
      "Texture2 { filename \"none.tga\" }\n"
      "TextureCoordinate2 { point [\n 0 0,\n 1 0,\n 0 1 ]\n}\n"
      "Coordinate3 { point [\n 0 0 0,\n 1 0 0,\n 0 1 0 ]\n}\n"
      "IndexedFaceSet { textureCoordIndex [ 2, 1, 0, -1 ] coordIndex [ 0, 1, 2, -1 ] }\n");
  // none.tga is never written, and the drawable comes out untextured; with textureCoordIndex
  // skipped, the coordinates keep their file order.
  ASSERT_EQ(1u, list.size());
  EXPECT_FALSE(list[0]->isTextured());
  Grael::DeformableGeometry* m = mesh("order.wrl_0");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), m->getIndices());
  const std::vector<Grael::Vector2> tex = {{0, 0}, {1, 0}, {0, 1}};
  EXPECT_EQ(tex, m->getTexCoords());
}

TEST_F(VRML1, EmptyListsEndOnlyThemselves) {
  // The empty lists give an empty first mesh; the Separator after them still builds a second,
  // complete mesh.
  const auto list = load("empty.wrl",
                         "Coordinate3 { point [ ] }\n"
                         "TextureCoordinate2 { point [\n] }\n"
                         "IndexedFaceSet { coordIndex [ ] textureCoordIndex [ ] }\n" +
                             part("skin.tga"));
  EXPECT_EQ((std::vector<std::string>{"empty.wrl_0", "empty.wrl_1"}), meshNames(list));
  ASSERT_NE(nullptr, mesh("empty.wrl_0"));
  EXPECT_TRUE(mesh("empty.wrl_0")->getVertices().empty());
  ASSERT_NE(nullptr, mesh("empty.wrl_1"));
  EXPECT_EQ(4u, mesh("empty.wrl_1")->getVertices().size());
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}), mesh("empty.wrl_1")->getIndices());
}

TEST_F(VRML1, NoCoordinate3NoDrawables) {
  // A face set with no point list before it builds nothing, and a missing file gives an empty
  // list.
  EXPECT_TRUE(load("empty.wrl", "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n").empty());
  EXPECT_TRUE(Grael::VRML1Loader().loadModel("missing.wrl", folder).empty());
}
