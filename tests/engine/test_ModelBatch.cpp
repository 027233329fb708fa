// Binary model batch files: writing the loaded models, reading them back, and
// refusing damaged files without leaving anything registered.
#include <cstring>
#include <filesystem>

#include "ModelTestUtil.h"
#include "engine/IModelLoader.h"
#include "support/EndlessFiles.h"

using modeltest::ModelTest;
using testsupport::le32;

namespace {

struct MeshData {
  std::vector<Grael::Vector3> vertices, normals;
  std::vector<Grael::Vector2> texCoords;
  std::vector<std::uint16_t> indices;
  bool operator==(const MeshData& o) const {
    return vertices == o.vertices && normals == o.normals && texCoords == o.texCoords &&
           indices == o.indices;
  }
};

struct DrawableData {
  std::string mesh, texture;
  Grael::Vector3 translation;
  Grael::Quaternion rotation;
  MeshData data;
  bool operator==(const DrawableData& o) const {
    return mesh == o.mesh && texture == o.texture && translation == o.translation &&
           rotation == o.rotation && data == o.data;
  }
};

using Snapshot = std::vector<std::pair<std::string, std::vector<DrawableData>>>;

Snapshot snapshot(const std::vector<std::pair<std::string, Grael::DrawableList>>& models) {
  Snapshot out;
  for (const auto& m : models) {
    std::vector<DrawableData> ds;
    for (const auto& d : m.second) {
      DrawableData dd{d->getMeshName(), d->getTexName(0), d->getTransform().getTranslation(),
                      d->getTransform().getRotation(), {}};
      if (const Grael::DeformableGeometry* g =
              Grael::MeshManager::getInstance()->getMesh(d->getMeshName()))
        dd.data = {g->getVertices(), g->getNormals(), g->getTexCoords(), g->getIndices()};
      ds.push_back(dd);
    }
    out.emplace_back(m.first, ds);
  }
  return out;
}

Snapshot snapshotOfFactory() {
  std::vector<std::pair<std::string, Grael::DrawableList>> models;
  for (const MeshInfo& info : ModelFileFactory::loadedModels())
    models.emplace_back(info.file, info.drawables);
  return snapshot(models);
}

// A mesh block of `n` vertices on the x axis, no normals or texture
// coordinates, and one triangle when there are three vertices or more.
std::string meshBlock(std::uint32_t n) {
  std::string b = le32(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float v[3] = {float(i), 0, 0};
    for (float f : v) {
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      b += le32(u);
    }
  }
  b += le32(0) + le32(0);
  if (n >= 3) {
    b += le32(3);
    b += std::string("\x00\x00\x01\x00\x02\x00", 6);
  } else {
    b += le32(0);
  }
  return b;
}

std::string str(const std::string& s) { return le32(std::uint32_t(s.size())) + s; }

std::string drawableRecord(const std::string& mesh, const std::string& tex) {
  std::string r = str(mesh) + str(tex);
  for (int i = 0; i < 7; ++i) r += le32(i == 6 ? 0x3f800000u : 0u);  // identity rotation
  return r;
}

}  // namespace

class Batch : public ModelTest {
 protected:
  // Three text models: VRML97 with a texture and a transform, VRML 1.0, OBJ
  // with a library texture.
  void loadTextModels() {
    write("skin.tga", modeltest::smallTga());
    write("eyes.tga", modeltest::smallTga());
    write("head.wrl",
          "#VRML V2.0 utf8\n"
          "Transform { translation 1 2 3 rotation 0 0 1 0.5 children [\n"
          "Shape { appearance Appearance { texture ImageTexture { url \"skin.tga\" } }\n"
          "geometry DEF Skin IndexedFaceSet {\n"
          "  coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }\n"
          "  texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] }\n"
          "  coordIndex [ 0, 1, 2, 3, -1 ] texCoordIndex [ 0, 1, 2, 3, -1 ] } }\n"
          "Shape { geometry IndexedFaceSet {\n"
          "  coord Coordinate { point [ 0 0 1, 1 0 1, 0 1 1 ] } coordIndex [ 0, 1, 2, -1 ] } }\n"
          "] }\n");
    write("teeth.wrl",
          "#VRML V1.0 ascii\nCoordinate3 { point [\n 0 0 0,\n 2 0 0,\n 0 2 0 ]\n}\n"
          "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n");
    write("eyes.mtl", "map_Kd eyes.tga\n");
    write("eyes.obj", "mtllib eyes.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                      "g Eyes\nf 1/1 2/2 3/3\n");
    for (const char* f : {"head.wrl", "teeth.wrl", "eyes.obj"})
      ASSERT_FALSE(ModelFileFactory::loadModel(f, folder).empty()) << f;
  }

  bool nothingRegistered(const Snapshot& names) {
    for (const auto& m : names)
      for (const auto& d : m.second)
        if (mesh(d.mesh)) return false;
    return Grael::TextureManager::getInstance()->getTextureCount() == 0;
  }
};

TEST_F(Batch, RoundTripServesTheSameModels) {
  loadTextModels();
  const Snapshot before = snapshotOfFactory();
  ASSERT_EQ(3u, before.size());
  ASSERT_EQ("head.wrl_0", before[0].second[1].mesh);
  ASSERT_EQ(Grael::Vector3(1, 2, 3), before[0].second[0].translation);
  ASSERT_TRUE(ModelFileFactory::saveBatch(dir.file("face.dat")));

  modeltest::clearAll();
  ASSERT_TRUE(ModelFileFactory::initBatch("face.dat", folder));
  Grael::BinaryModelBatchLoader* batch = ModelFileFactory::batchLoader();
  ASSERT_NE(nullptr, batch);
  EXPECT_TRUE(batch->isLoaded());
  // Meshes and textures of every model are registered at once.
  EXPECT_EQ(before, snapshot(batch->models()));
  EXPECT_TRUE(hasTexture("skin.tga"));
  // A loaded mesh's deformed vertices start at its rest pose.
  EXPECT_EQ(mesh("Skin")->getVertices(), mesh("Skin")->getDeformedVertices());

  // The batch serves loads, from any folder, with the same drawables each time;
  // files it does not hold give nothing even when they exist.
  const auto first = ModelFileFactory::loadModel("head.wrl", "elsewhere/");
  const auto second = ModelFileFactory::loadModel("head.wrl", folder);
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ(first, second);
  EXPECT_EQ(batch->models()[0].second, first);
  write("other.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  EXPECT_TRUE(ModelFileFactory::loadModel("other.obj", folder).empty());
  EXPECT_EQ(2u, ModelFileFactory::loadedModels().size());

  // After the batch is released, its meshes stay and the text loaders serve.
  ModelFileFactory::releaseBatch();
  EXPECT_EQ(nullptr, ModelFileFactory::batchLoader());
  EXPECT_NE(nullptr, mesh("Skin"));
  EXPECT_EQ(first[0]->getMeshName(), "Skin");
  EXPECT_FALSE(ModelFileFactory::loadModel("other.obj", folder).empty());
}

TEST_F(Batch, LayoutOfRecordsAndBlocks) {
  // Two models of one and two drawables: the three mesh blocks follow the
  // records in the order model 1 drawable 1, model 2 drawable 1, model 2 drawable 2.
  const std::string file = le32(2) + str("one.wrl") + le32(1) + drawableRecord("A", "") +
                           str("two.obj") + le32(2) + drawableRecord("B", "") +
                           drawableRecord("C", "missing.tga") + meshBlock(3) + meshBlock(4) +
                           meshBlock(5);
  write("hand.dat", file);
  ASSERT_TRUE(ModelFileFactory::initBatch("hand.dat", folder));
  EXPECT_EQ(3u, mesh("A")->getVertices().size());
  EXPECT_EQ(4u, mesh("B")->getVertices().size());
  EXPECT_EQ(5u, mesh("C")->getVertices().size());
  EXPECT_EQ(1u, ModelFileFactory::loadModel("one.wrl", "").size());
  const auto two = ModelFileFactory::loadModel("two.obj", "");
  ASSERT_EQ(2u, two.size());
  EXPECT_EQ("missing.tga", two[1]->getTexName(0));
  EXPECT_TRUE(two[1]->isTextured());
  EXPECT_TRUE(two[0]->getTransform().isDirty());

  // The writer gives the same bytes back for what it loaded.
  ASSERT_TRUE(ModelFileFactory::saveBatch(dir.file("again.dat")));
  EXPECT_EQ(file, testsupport::readFile(dir.file("again.dat")));
}

TEST_F(Batch, EmptyBatchServesNothingUntilReleased) {
  write("empty.dat", le32(0));
  write("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_TRUE(ModelFileFactory::initBatch("empty.dat", folder));
  EXPECT_TRUE(ModelFileFactory::loadModel("m.obj", folder).empty());
  ModelFileFactory::releaseBatch();
  EXPECT_FALSE(ModelFileFactory::loadModel("m.obj", folder).empty());
}

TEST_F(Batch, DamagedBatchesLoadNothing) {
  loadTextModels();
  const Snapshot names = snapshotOfFactory();
  ASSERT_TRUE(ModelFileFactory::saveBatch(dir.file("face.dat")));
  const std::string good = testsupport::readFile(dir.file("face.dat"));
  modeltest::clearAll();

  auto refused = [&](const std::string& bytes, const std::string& what) {
    write("bad.dat", bytes);
    EXPECT_FALSE(ModelFileFactory::initBatch("bad.dat", folder)) << what;
    EXPECT_TRUE(nothingRegistered(names)) << what;
    ASSERT_NE(nullptr, ModelFileFactory::batchLoader());
    EXPECT_FALSE(ModelFileFactory::batchLoader()->isLoaded()) << what;
    EXPECT_TRUE(ModelFileFactory::batchLoader()->models().empty()) << what;
    modeltest::clearAll();
  };

  // Every truncation of a sound batch is refused.
  for (std::size_t len = 0; len < good.size(); ++len)
    refused(good.substr(0, len), "cut at " + std::to_string(len));
  // Counts and lengths that the file cannot hold.
  std::string hugeString = good;
  hugeString.replace(4, 4, le32(0xfffffff0u));
  refused(hugeString, "huge name length");
  refused(le32(0xffffffffu) + good.substr(4), "huge model count");
  refused(le32(1) + str("m.obj") + le32(0x40000000u), "huge drawable count");
  refused(le32(1) + str("m.obj") + le32(1) + drawableRecord("A", "") + le32(0x20000000u),
          "huge vertex count");
  refused(le32(1) + str("m.obj") + le32(1) + drawableRecord("A", "") + le32(0) + le32(0) +
              le32(0) + le32(0xffffffffu) + "\x01\x02",
          "huge index count");
  refused(std::string(200, '\xee'), "garbage");
  // Mesh blocks whose triangles address vertices the block does not have.
  const std::string twoVertices = meshBlock(2).substr(0, 4 + 24 + 8);
  refused(le32(1) + str("m.obj") + le32(1) + drawableRecord("A", "") + twoVertices + le32(3) +
              std::string("\x00\x00\x01\x00\x02\x00", 6),
          "index beyond the vertices");
  refused(le32(1) + str("m.obj") + le32(1) + drawableRecord("A", "") + meshBlock(3).substr(0, 48) +
              le32(2) + std::string("\x00\x00\x01\x00", 4),
          "incomplete triangle");

  // A batch is bounded as a model file is: the counts of a larger file could
  // ask for as much memory as the file is long. A sound batch with a tail
  // that takes the file past the bound is refused before it is read.
  testsupport::writeSparseFile(folder + "large.dat", good, Grael::kMaxModelFileBytes + 1);
  EXPECT_FALSE(ModelFileFactory::initBatch("large.dat", folder));
  EXPECT_TRUE(nothingRegistered(names));
  ASSERT_NE(nullptr, ModelFileFactory::batchLoader());
  EXPECT_EQ(std::vector<std::string>{"cannot read " + folder + "large.dat: it holds " +
                                     std::to_string(Grael::kMaxModelFileBytes + 1) + " bytes, more than the " +
                                     std::to_string(Grael::kMaxModelFileBytes) + " a file of its kind may hold"},
            ModelFileFactory::batchLoader()->readErrors());
  testsupport::writeSparseFile(folder + "large.dat", good, Grael::kMaxModelFileBytes);
  EXPECT_TRUE(ModelFileFactory::initBatch("large.dat", folder));
  modeltest::clearAll();

  // A folder of the batch's name is no batch (a seek to its end tells nothing of its size).
  std::filesystem::create_directory(folder + "folder.dat");
  EXPECT_FALSE(ModelFileFactory::initBatch("folder.dat", folder));
  EXPECT_TRUE(nothingRegistered(names));

  // With no readable batch the text files serve again.
  EXPECT_FALSE(ModelFileFactory::initBatch("absent.dat", folder));
  EXPECT_FALSE(ModelFileFactory::loadModel("teeth.wrl", folder).empty());
}

TEST_F(Batch, SaveRefusesWhatCannotBeReadBack) {
  loadTextModels();
  // A drawable whose mesh is gone: nothing is written.
  Grael::MeshManager::getInstance()->removeMesh("Eyes");
  EXPECT_FALSE(ModelFileFactory::saveBatch(dir.file("face.dat")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("face.dat")));
  // A folder that does not exist.
  EXPECT_FALSE(ModelFileFactory::saveBatch(dir.file("no/such/face.dat")));
}

// A model of a batch makes no more drawables than a model file may make: a
// record of more is refused with the whole batch, and nothing is registered.
TEST_F(Batch, AModelOfMoreDrawablesThanAModelFileMayMakeIsRefused) {
  for (const std::size_t count : {Grael::kMaxModelMeshes, Grael::kMaxModelMeshes + 1}) {
    SCOPED_TRACE(count);
    std::string records, blocks;
    for (std::size_t i = 0; i < count; ++i) {
      records += drawableRecord("A" + std::to_string(i), "");
      blocks += meshBlock(0);
    }
    write("many.dat", le32(1) + str("m.obj") + le32(std::uint32_t(count)) + records + blocks);
    const bool within = count <= Grael::kMaxModelMeshes;
    EXPECT_EQ(within, ModelFileFactory::initBatch("many.dat", folder));
    EXPECT_EQ(within ? count : 0u, Grael::MeshManager::getInstance()->getMeshCount());
    EXPECT_EQ(within ? count : 0u, ModelFileFactory::loadModel("m.obj", folder).size());
    modeltest::clearAll();
  }
}
