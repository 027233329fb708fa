// The OBJ loader: groups and object names, whole-file vertex lists, the
// texture queue of the material library, corners and normals.
#include <filesystem>

#include "ModelTestUtil.h"
#include "engine/OBJLoader.h"
#include "support/EndlessFiles.h"

using modeltest::ModelTest;

class OBJ : public ModelTest {
 protected:
  Grael::DrawableList load(const std::string& name, const std::string& body) {
    write(name, body);
    return Grael::OBJLoader().loadModel(name, folder);
  }
};

namespace {
const char* kSquare =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
}  // namespace

TEST_F(OBJ, MeshNamesFromGroupsAndObjects) {
  struct Case {
    const char* body;
    std::vector<std::string> meshes;
  } cases[] = {
      {"f 1 2 3\n", {"base_mesh"}},
      {"o Head\nf 1 2 3\n", {"Head"}},
      {"o Head\ng Skin\nf 1 2 3\n", {"Skin"}},
      {"# only a comment\n", {"base_mesh"}},
  };
  for (const Case& c : cases) {
    const auto list = load("m.obj", std::string(kSquare) + c.body);
    EXPECT_EQ(c.meshes, meshNames(list)) << c.body;
    for (const auto& d : list) {
      EXPECT_TRUE(d->isTextured());
      EXPECT_EQ(d->getMeshName(), d->getTexName(0));
      EXPECT_NE(nullptr, mesh(d->getMeshName()));
    }
    modeltest::clearAll();
  }
}

TEST_F(OBJ, GroupsHoldTheirOwnFacesOverAllVerticesSoFar) {
  const auto list = load("g.obj", std::string(kSquare) +
                                      "usemtl x\ns 1\nf 1/1 2/2 3/3\n"
                                      "g First\nf 1 3 4\n"
                                      "g Second\nv 0 2 0\nf 4/4 3/3 5\n");
  EXPECT_EQ((std::vector<std::string>{"First", "Second"}), meshNames(list));
  // Faces before the first group belong to it.
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}), mesh("First")->getIndices());
  EXPECT_EQ(4u, mesh("First")->getVertices().size());
  EXPECT_EQ((std::vector<std::uint16_t>{3, 2, 4}), mesh("Second")->getIndices());
  EXPECT_EQ(5u, mesh("Second")->getVertices().size());

  // Texture indices go by vertex index: f 1/1 2/2 3/3 keeps vertex i at point i.
  const std::vector<Grael::Vector2> tex = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  EXPECT_EQ(tex, mesh("First")->getTexCoords());
  // The fifth vertex has no texture point: (0, 0), one coordinate per vertex.
  std::vector<Grael::Vector2> padded = tex;
  padded.emplace_back(0, 0);
  EXPECT_EQ(padded, mesh("Second")->getTexCoords());
}

TEST_F(OBJ, TextureQueueFromTheMaterialLibrary) {
  write("eyes.tga", modeltest::smallTga());
  write("teeth.tga", modeltest::smallTga());
  write("face.mtl",
        "newmtl a\nKd 1 1 1\nmap_Kd eyes.tga\n"
        "newmtl b # map_Kd skipped.tga\nmap_Kd teeth.tga\n");
  const auto list = load("face.obj", std::string("mtllib face.mtl other.mtl\n") + kSquare +
                                         "g Eyes\nf 1 2 3\ng Teeth\nf 1 3 4\ng Tongue\nf 2 3 4\n");
  EXPECT_EQ((std::vector<std::string>{"Eyes", "Teeth", "Tongue"}), meshNames(list));
  // Textures are held under the mesh names, in the order of the library.
  EXPECT_TRUE(hasTexture("Eyes"));
  EXPECT_TRUE(hasTexture("Teeth"));
  EXPECT_FALSE(hasTexture("Tongue"));
  EXPECT_FALSE(hasTexture("eyes.tga"));
  EXPECT_EQ("Tongue", list[2]->getTexName(0));

  // A missing library leaves every mesh without a texture.
  modeltest::clearAll();
  load("bare.obj", std::string("mtllib nowhere.mtl\n") + kSquare + "g Eyes\nf 1 2 3\n");
  EXPECT_FALSE(hasTexture("Eyes"));
}

TEST_F(OBJ, UnreadableCornersAreSkippedAndBadIndicesDropTheirFace) {
  load("c.obj", std::string(kSquare) +
                    "f 1 2 3 4\n"           // a quad, fanned
                    "f 0 1 2\n"             // index 0 does not exist
                    "f 1 2 9\n"             // beyond the vertices
                    "f -4 -3 -2\n"          // relative: vertices 1, 2, 3
                    "f 1//1 3//1 4//1\n"    // no texture index
                    "f x 1 2\n"             // two corners left
                    "f 2 3 4 # comment\n"   // the words of the comment are skipped
                    "f 4/4 x/1 1/1 2/2\n");  // the unread corner alone is skipped
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 1, 2, 3, 3, 0, 1}),
            mesh("base_mesh")->getIndices());

  // The texture indices stay with their corners.
  modeltest::clearAll();
  load("t.obj", std::string(kSquare) + "f 1/3 x/1 2/4 3/2\n");
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), mesh("base_mesh")->getIndices());
  EXPECT_EQ((std::vector<Grael::Vector2>{{1, 1}, {0, 1}, {1, 0}, {0, 1}}),
            mesh("base_mesh")->getTexCoords());

  // An "f" that ends the file has no corners: it repeats no earlier face.
  modeltest::clearAll();
  load("end.obj", std::string(kSquare) + "f 1 2 3\nf 2 3 4\nf");
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 1, 2, 3}), mesh("base_mesh")->getIndices());
}

TEST_F(OBJ, NormalsFromTheFileWhenTheyCoverEveryVertex) {
  // Fewer normals than vertices: computed from the faces.
  load("n.obj", std::string(kSquare) + "vn 0 0 -1\nvn 0 0 -1\nf 1 2 3\n");
  ASSERT_EQ(4u, mesh("base_mesh")->getNormals().size());
  EXPECT_EQ(Grael::Vector3(0, 0, 1), mesh("base_mesh")->getNormals()[0]);

  // One per vertex, and more than the vertices: the file's, as read.
  for (int count : {3, 5}) {
    modeltest::clearAll();
    std::string normals;
    for (int i = 0; i < count; ++i) normals += "vn 0 0 -1\n";
    load("n4.obj", std::string(kSquare) + normals + "vn 0 0 -1 0.5\n" + "f 1//1 2//2 3//3\n");
    const std::vector<Grael::Vector3> file(count + 1, Grael::Vector3(0, 0, -1));
    EXPECT_EQ(file, mesh("base_mesh")->getNormals()) << count;
  }
}

TEST_F(OBJ, SameMeshNameInTwoFilesReplacesTheFirst) {
  const auto a = load("a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const auto b = load("b.obj", "v 0 0 0\nv 2 0 0\nv 0 2 0\nv 1 1 1\nf 1 2 3\n");
  EXPECT_EQ(a[0]->getMeshName(), b[0]->getMeshName());
  EXPECT_EQ(4u, mesh("base_mesh")->getVertices().size());
  EXPECT_TRUE(Grael::OBJLoader().loadModel("missing.obj", folder).empty());
}

// A material library named again, under the same name or another that leads
// to the same file, queues its names again without being read again: 20,000
// "mtllib" lines over a 4 MB library read it once, not 80 GB.
TEST_F(OBJ, AMaterialLibraryNamedAgainIsReadOnce) {
  write("t.tga", modeltest::smallTga());
  write("lib.mtl", std::string(4 << 20, '#') + "\nmap_Kd t.tga\nmap_Kd missing.tga\n");
  std::filesystem::create_symlink("lib.mtl", dir.file("link.mtl"));
  std::string body;
  const char* names[] = {"lib.mtl", "./lib.mtl", "link.mtl"};
  for (int i = 0; i < 20000; ++i) body += std::string("mtllib ") + names[i % 3] + "\n";
  write("many.obj", body + kSquare + "g A\nf 1 2 3\n");
  Grael::DrawableList list;
  ASSERT_TRUE(testsupport::returnsInTime([&] { list = Grael::OBJLoader().loadModel("many.obj", folder); }, {}));
  EXPECT_EQ(1u, list.size());

  // The names go to the meshes in the order the lines queued them.
  modeltest::clearAll();
  load("twice.obj", std::string("mtllib lib.mtl\nmtllib link.mtl\n") + kSquare +
                        "g G0\nf 1 2 3\ng G1\nf 1 2 3\ng G2\nf 1 2 3\ng G3\nf 1 2 3\ng G4\nf 1 2 3\n");
  EXPECT_TRUE(hasTexture("G0"));
  EXPECT_FALSE(hasTexture("G1"));
  EXPECT_TRUE(hasTexture("G2"));
  EXPECT_FALSE(hasTexture("G3"));
  EXPECT_FALSE(hasTexture("G4"));
}
