// Dispatch of model files to their loaders, the records of loaded models and unloading.
#include "ModelTestUtil.h"

using modeltest::ModelTest;

namespace {

// One triangle with no group line, used wherever only the extension should decide whether a file
// loads.
const char* kObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Read as VRML97 this gives one drawable with the mesh Jaw; read as VRML 1.0
// it gives one drawable with the mesh <file>_0.
std::string hybridVrml(const std::string& header) {
  // Both dialects share one text, so the header alone picks the reader, and the mesh name shows
  // which one did.
  return header +
         "\nShape { geometry DEF Jaw IndexedFaceSet {\n"
         "  coord Coordinate { point [ 0 0 0, 1 0 0, 0 1 0 ] }\n"
         "  coordIndex [ 0, 1, 2, -1 ] } }\n"
         "Coordinate3 { point [\n 0 0 0,\n 1 0 0,\n 0 1 0 ]\n }\n"
         "IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] }\n";
}

}  // namespace

class FactoryDispatch : public ModelTest {};

// Lower-case obj loads but OBJ does not; for VRML only the all-lower and all-upper spellings load,
// and a name must end in its extension.
TEST_F(FactoryDispatch, ByExtensionCaseSensitively) {
  struct Case {
    const char* file;
    bool loads;
  } cases[] = {{"head.obj", true},  {"head.OBJ", false}, {"head.wrl", true},
               {"head.WRL", true},  {"head.Wrl", false}, {"head.txt", false},
               {"head", false},     {"head.obj.bak", false}};
  for (const Case& c : cases) {
    // Every VRML spelling gets a VRML body, so head.Wrl fails on its extension and not on its
    // content.
    const bool vrml = std::string(c.file).find(".wrl") != std::string::npos ||
                      std::string(c.file).find(".WRL") != std::string::npos ||
                      std::string(c.file).find(".Wrl") != std::string::npos;
    write(c.file, vrml ? hybridVrml("#VRML V2.0 utf8") : kObj);
    EXPECT_EQ(c.loads, !ModelFileFactory::loadModel(c.file, folder).empty()) << c.file;
  }
  // Three loads succeeded, and they are recorded in order with the extension kept as written.
  ASSERT_EQ(3u, ModelFileFactory::loadedModels().size());
  EXPECT_EQ("obj", ModelFileFactory::loadedModels()[0].format);
  EXPECT_EQ("wrl", ModelFileFactory::loadedModels()[1].format);
  EXPECT_EQ("WRL", ModelFileFactory::loadedModels()[2].format);
  const MeshInfo& rec = ModelFileFactory::loadedModels()[2];
  EXPECT_EQ("head.WRL", rec.file);
  // Here loadModel fills only the file and format; path, alias and category stay empty.
  EXPECT_TRUE(rec.path.empty() && rec.alias.empty() && rec.category.empty());
}

// V2.0 and V3.0 go to VRML97, and V1.0 goes to VRML 1.0 even on the next line; a split or
// lower-cased marker, or no header at all, loads nothing.
TEST_F(FactoryDispatch, VrmlByFirstTokens) {
  struct Case {
    const char* header;
    std::vector<std::string> meshes;
  } cases[] = {
      {"#VRML V2.0 utf8", {"Jaw"}},
      {"#VRML V1.0 ascii", {"m.wrl_0"}},
      {"#VRML V3.0 utf8", {"Jaw"}},
      {"#VRML\nV1.0", {"m.wrl_0"}},
      {"# VRML V2.0 utf8", {}},
      {"#vrml V2.0 utf8", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    write("m.wrl", hybridVrml(c.header));
    EXPECT_EQ(c.meshes, meshNames(ModelFileFactory::loadModel("m.wrl", folder))) << c.header;
    // Clearing between cases keeps the meshes and records of one header from counting in the next.
    modeltest::clearAll();
  }
  // Missing files of either kind give no drawables and no record.
  EXPECT_TRUE(ModelFileFactory::loadModel("missing.wrl", folder).empty());
  EXPECT_TRUE(ModelFileFactory::loadModel("missing.obj", folder).empty());
  EXPECT_TRUE(ModelFileFactory::loadedModels().empty());
}

TEST_F(FactoryDispatch, RecordsAndUnloading) {
  write("a.obj", std::string("g A\n") + kObj);
  write("b.obj", std::string("g B\n") + kObj);
  const Grael::DrawableList first = ModelFileFactory::loadModel("a.obj", folder);
  ModelFileFactory::loadModel("b.obj", folder);
  // Loading a.obj again adds a second record with new drawables.
  const Grael::DrawableList second = ModelFileFactory::loadModel("a.obj", folder);
  ASSERT_EQ(3u, ModelFileFactory::loadedModels().size());
  ASSERT_NE(first[0], second[0]);

  ASSERT_NE(nullptr, ModelFileFactory::findModel("a.obj"));
  // With two records for a.obj, findModel returns the first.
  EXPECT_EQ(first[0], ModelFileFactory::findModel("a.obj")->drawables[0]);
  EXPECT_EQ("b.obj", ModelFileFactory::findModelByMesh("B")->file);
  EXPECT_EQ(nullptr, ModelFileFactory::findModel("c.obj"));
  EXPECT_EQ(nullptr, ModelFileFactory::findModelByMesh("C"));

  // Unloading removes the first record only, and with it the mesh that the
  // second record's drawable names too.
  const MeshInfo removed = ModelFileFactory::unloadModel("a.obj");
  EXPECT_EQ("a.obj", removed.file);
  EXPECT_EQ(first, removed.drawables);
  EXPECT_EQ(nullptr, mesh("A"));
  ASSERT_EQ(2u, ModelFileFactory::loadedModels().size());
  // The surviving second load of a.obj is now the one found.
  EXPECT_EQ(second[0], ModelFileFactory::findModel("a.obj")->drawables[0]);

  const MeshInfo none = ModelFileFactory::unloadModel("nothing.obj");
  // An unknown name gives an empty record and leaves the list unchanged.
  EXPECT_TRUE(none.file.empty() && none.drawables.empty());
  EXPECT_EQ(2u, ModelFileFactory::loadedModels().size());

  ModelFileFactory::unloadAll();
  EXPECT_TRUE(ModelFileFactory::loadedModels().empty());
  EXPECT_EQ(nullptr, mesh("B"));
  // The drawables outlive their records with their other holders.
  EXPECT_EQ("A", first[0]->getMeshName());
}

// Copies hold the same shared drawable pointers, and assigning a record to itself keeps its one
// drawable.
TEST(MeshInfoRecord, CopiesShareDrawables) {
  MeshInfo a;
  EXPECT_TRUE(a.file.empty() && a.format.empty() && a.drawables.empty());
  a.file = "x.obj";
  a.drawables.push_back(std::make_shared<Grael::Drawable>());
  MeshInfo b = a;
  EXPECT_EQ(a.drawables[0], b.drawables[0]);
  MeshInfo& same = b;
  b = same;
  EXPECT_EQ(1u, b.drawables.size());
}
