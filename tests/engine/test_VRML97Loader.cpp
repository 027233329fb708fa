// The VRML97 loader: mesh naming, transforms, textures, texture-coordinate
// remapping, triangulation and the ends of damaged files.
#include <cmath>

#include "ModelTestUtil.h"
#include "engine/VRML97Loader.h"

using modeltest::ModelTest;

namespace {

// Wraps a face-set body as a geometry field; def, when not empty, is "DEF name " placed before
// IndexedFaceSet, and that name becomes the mesh name.
std::string faceSet(const std::string& def, const std::string& body) {
  return "geometry " + def + "IndexedFaceSet {\n" + body + "\n}\n";
}

// Three points and one triangle over them, ended by -1.
const std::string kTriangle =
    "coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\ncoordIndex [ 0, 1, 2, -1 ]";

}  // namespace

class VRML97 : public ModelTest {
 protected:
  // Writes the body under the VRML97 header and loads it from the test folder.
  Grael::DrawableList load(const std::string& name, const std::string& body) {
    write(name, "#VRML V2.0 utf8\n" + body);
    return Grael::VRML97Loader().loadModel(name, folder);
  }
};

TEST_F(VRML97, MeshNamesFromFileCounterAndDef) {
  const auto list = load("head.wrl", "Shape { " + faceSet("", kTriangle) + "}\nShape { " +
                                         faceSet("DEF Jaw ", kTriangle) + "}\nShape { " +
                                         faceSet("", kTriangle) + "}\n");
  // Only unnamed meshes take the counter: the DEF name Jaw does not advance it, so the third shape
  // gets _1.
  EXPECT_EQ((std::vector<std::string>{"head.wrl_0", "Jaw", "head.wrl_1"}), meshNames(list));
  for (const char* name : {"head.wrl_0", "Jaw", "head.wrl_1"}) {
    ASSERT_NE(nullptr, mesh(name)) << name;
    EXPECT_EQ(3u, mesh(name)->getVertices().size());
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), mesh(name)->getIndices());
    EXPECT_EQ(3u, mesh(name)->getNormals().size());
  }
  // The file name is used as given, without the folder.
  EXPECT_TRUE(Grael::VRML97Loader().loadModel("missing.wrl", folder).empty());
}

TEST_F(VRML97, TransformsAreCopiedIntoLaterShapes) {
  // The first shape comes before every Transform; the first Transform has no shapes, and the
  // second one holds the last shape.
  const auto list = load("t.wrl",
                         "Shape { " + faceSet("", kTriangle) +
                             "}\n"
                             "Transform { translation 9 9 9 scale 2 2 2 children [ ] }\n"
                             "Transform { translation 1 2 3 rotation 0 1 0 1.5708 children [\n"
                             "Shape { " +
                             faceSet("", kTriangle) + "} ] }\n");
  ASSERT_EQ(2u, list.size());
  const Grael::Transform& before = list[0]->getTransform();
  EXPECT_EQ(Grael::Vector3(0, 0, 0), before.getTranslation());
  EXPECT_EQ(Grael::Quaternion(0, 0, 0, 1), before.getRotation());

  const Grael::Transform& t = list[1]->getTransform();
  EXPECT_EQ(Grael::Vector3(1, 2, 3), t.getTranslation());
  EXPECT_EQ(Grael::Vector3(1, 1, 1), t.getScale());  // the first transform's scale is not kept
  const Grael::Quaternion q = t.getRotation();
  // The axis-angle rotation of 1.5708 about y becomes a quaternion with y = sin(0.7854) and w =
  // cos(0.7854), half the angle.
  EXPECT_NEAR(0.0, q.x, 1e-6);
  EXPECT_NEAR(std::sin(0.7854), q.y, 1e-5);
  EXPECT_NEAR(std::cos(0.7854), q.w, 1e-5);
  // A quarter turn about y takes the x axis onto the z axis.
  Grael::Transform copy = t;
  copy.updateLocal();
  // The point turns onto the z axis, with either sign, then moves by (1, 2, 3), giving x 1, y 2
  // and z either 2 or 4.
  const Grael::Vector3 p = copy.getLocalMatrix().transformPoint(Grael::Vector3(1, 0, 0));
  EXPECT_NEAR(1.0, p.x, 1e-4);
  EXPECT_NEAR(2.0, p.y, 1e-4);
  EXPECT_NEAR(1.0, std::fabs(p.z - 3.0), 1e-4);
}

TEST_F(VRML97, ImageTextureUrls) {
  write("teeth.tga", modeltest::smallTga());
  // Four url forms: a quoted name, a bracketed list, a texture after a DEF name and a lone quote;
  // only teeth.tga is written to the folder.
  const auto list = load(
      "x.wrl",
      "Shape { appearance Appearance { texture ImageTexture { url \"teeth.tga\" } }\n" +
          faceSet("", kTriangle) +
          "}\n"
          "Shape { appearance Appearance { texture ImageTexture { url [ \"teeth.tga\" ] } } }\n"
          "Shape { appearance Appearance { texture DEF T ImageTexture { url \"other.tga\" } } }\n"
          "Shape { appearance Appearance { texture ImageTexture { url \" } } }\n");
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ("teeth.tga", list[0]->getTexName(0));
  EXPECT_TRUE(list[0]->isTextured());
  EXPECT_TRUE(hasTexture("teeth.tga"));
  // A bracketed list gives an empty name; so does a token too short to hold quotes.
  EXPECT_EQ("", list[1]->getTexName(0));
  EXPECT_TRUE(list[1]->isTextured());
  // With DEF between texture and ImageTexture the texture is not taken, and other.tga is never
  // loaded.
  EXPECT_FALSE(list[2]->isTextured());
  EXPECT_FALSE(hasTexture("other.tga"));
  EXPECT_EQ("", list[3]->getTexName(0));
}

TEST_F(VRML97, TextureCoordinatesFollowTheirIndices) {
  // The texture coordinates are laid out per vertex from texCoordIndex: vertex 0 takes coordinate
  // 3, (0, 1), vertex 1 takes 2, (1, 1), vertex 2 takes 1, (1, 0), and vertex 3, met in the second
  // face, takes 0, (0, 0).
  load("q.wrl",
       "Shape { " +
           faceSet("DEF Quad ",
                   "coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\n"
                   "texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] }\n"
                   "normal Normal { vector [ 0 0 -1, 0 0 -1 ] }\n"
                   "coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1 ]\n"
                   "texCoordIndex [ 3, 2, 1, -1, 3, 1, 0, -1 ]") +
           "}\n");
  Grael::DeformableGeometry* m = mesh("Quad");
  ASSERT_NE(nullptr, m);
  const std::vector<Grael::Vector2> expected = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  EXPECT_EQ(expected, m->getTexCoords());
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}), m->getIndices());
  // Normals in the file are not read; they are computed from the faces.
  ASSERT_EQ(4u, m->getNormals().size());
  // The counterclockwise quad in the xy plane gives +z, opposite to the -z written in the file.
  EXPECT_EQ(Grael::Vector3(0, 0, 1), m->getNormals()[0]);
}

TEST_F(VRML97, QuadsAreFannedAndBadFacesDropped) {
  // Faces in turn: the quad fans into 0 1 2 and 0 2 3; 9 and 65537 lie past the five points; -3 is
  // negative; 0 1 has only two indices; and 0 2 3 4 fans into 0 2 3 and 0 3 4.
  load("f.wrl", "Shape { " +
                    faceSet("DEF F ",
                            "coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, 0 2 0 ] }\n"
                            "coordIndex [ 0, 1, 2, 3, -1, 0, 1, 9, -1, 0, -3, 2, -1, "
                            "0, 65537, 2, -1, 0, 1, -1, 0, 2, 3, 4, -1 ]") +
                    "}\n");
  ASSERT_NE(nullptr, mesh("F"));
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 0, 2, 3, 0, 3, 4}),
            mesh("F")->getIndices());
}

TEST_F(VRML97, DamagedFilesKeepWhatWasRead) {
  // The file ends inside a point list: the mesh holds the points read whole.
  auto list = load("cut.wrl", "Shape { geometry IndexedFaceSet { coord Coordinate { point [ "
                              "0 0 0, 1 0 0, 0 1");
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("cut.wrl_0", list[0]->getMeshName());
  ASSERT_NE(nullptr, mesh("cut.wrl_0"));
  // The trailing "0 1" lacks a third number, so only two of the three points are kept.
  EXPECT_EQ(2u, mesh("cut.wrl_0")->getVertices().size());

  // An index list cut off ends the load after building the mesh from it.
  list = load("cut2.wrl", "Shape { " +
                              faceSet("DEF A ",
                                      "coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0, 1 1 0 ] }\n"
                                      "coordIndex [ 0, 1, 2, -1, 1, 3, 2, -1, 0, 1") +
                              "}\nShape { " + faceSet("DEF B ", kTriangle) + "}\n");
  // The two whole faces are kept and the unfinished "0, 1" is dropped; shape B after the cut is
  // never read.
  EXPECT_EQ((std::vector<std::string>{"A"}), meshNames(list));
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2}), mesh("A")->getIndices());
  EXPECT_EQ(nullptr, mesh("B"));

  // An indexed face set without "{" ends the load; earlier drawables stay.
  list = load("nobrace.wrl", "Shape { " + faceSet("DEF C ", kTriangle) +
                                 "}\nShape { geometry IndexedFaceSet [ ] }\nShape { " +
                                 faceSet("DEF D ", kTriangle) + "}\n");
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("C", list[0]->getMeshName());
  // The shape whose geometry lacks "{" still adds a drawable, with an empty mesh name, and shape D
  // after it is never read.
  EXPECT_EQ("", list[1]->getMeshName());
  EXPECT_EQ(nullptr, mesh("D"));
}

TEST_F(VRML97, EmptyListsEndOnlyThemselves) {
  // Exporters write empty lists and lists without a last -1; the shapes after
  // them are still read.
  const auto list = load(
      "empty.wrl",
      "Shape { " +
          faceSet("DEF NoTexture ",
                  "coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
                  "texCoord TextureCoordinate { point [ ] }\n"
                  "coordIndex [ 0, 1, 2 ]\ntexCoordIndex [ ]") +
          "}\nShape { " + faceSet("DEF NoPoints ", "coord Coordinate { point [ ] }\ncoordIndex [ ]") +
          "}\nShape { " + faceSet("DEF Last ", kTriangle) + "}\n");
  // A coordIndex without a final -1 still gives its triangle, and the empty point list gives a
  // mesh with no vertices.
  EXPECT_EQ((std::vector<std::string>{"NoTexture", "NoPoints", "Last"}), meshNames(list));
  ASSERT_NE(nullptr, mesh("NoTexture"));
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), mesh("NoTexture")->getIndices());
  EXPECT_TRUE(mesh("NoTexture")->getTexCoords().empty());
  ASSERT_NE(nullptr, mesh("NoPoints"));
  EXPECT_TRUE(mesh("NoPoints")->getVertices().empty());
  ASSERT_NE(nullptr, mesh("Last"));
  EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2}), mesh("Last")->getIndices());
}

TEST_F(VRML97, GeometryBeforeAnyShapeIsRegisteredButUnattached) {
  const auto list = load("early.wrl", faceSet("DEF Loose ", kTriangle) +
                                          "Shape { " + faceSet("", kTriangle) + "}\n");
  // Geometry outside a Shape builds the mesh Loose in the mesh manager but adds no drawable to the
  // list.
  EXPECT_EQ((std::vector<std::string>{"early.wrl_0"}), meshNames(list));
  EXPECT_NE(nullptr, mesh("Loose"));
}
