/*
 * Tests the in-memory face definition: the defaults of a new FDP and FDPItem, finding items by
 * name and mesh and removing them by mesh, and how an item's influence list is edited.
 * setInfluence creates an influence, replaces one or appends one. removeInfluence matches an
 * influence by FAP number, coefficient and type. The fixture calls MeshManager::release after
 * every test, including the test that registers points for the mesh "jaw".
 */
#include <gtest/gtest.h>

#include "engine/MeshManager.h"
#include "face/FDP.h"
#include "FaceTestMeshes.h"

using namespace Mirel;
using Grael::Vector3;

namespace {

class FDPTest : public ::testing::Test {
 protected:
  void TearDown() override { Grael::MeshManager::release(); }

  // Each item is a unique_ptr, so the returned pointer stays valid when the vector grows; it
  // becomes invalid only once the item is removed.
  static FDPItem* addItem(FDP& fdp, const std::string& name, const std::string& mesh) {
    fdp.items.push_back(std::make_unique<FDPItem>(name));
    fdp.items.back()->affects = mesh;
    return fdp.items.back().get();
  }
};

}  // namespace

TEST_F(FDPTest, NewFaceDefinitionHasTheDefaults) {
  FDP fdp;
  EXPECT_TRUE(fdp.items.empty());
  EXPECT_EQ(fdp.fapu.ES0, 0.0f);
  EXPECT_EQ(fdp.fapu.IRISD0, 0.0f);
  EXPECT_EQ(fdp.fapu.ENS0, 0.0f);
  EXPECT_EQ(fdp.fapu.MNS0, 0.0f);
  EXPECT_EQ(fdp.fapu.MW0, 0.0f);
  EXPECT_EQ(fdp.fapu.AU, 0.00001f);
  EXPECT_EQ(fdp.rotation.getAxis(), Vector3(0, 0, 1));
  EXPECT_EQ(fdp.rotation.angle, 0.0f);
  EXPECT_EQ(fdp.getTranslation(), Vector3(0, 0, 0));
  EXPECT_EQ(fdp.getLeftEyePivot(), Vector3(-33.8f, -33.2f, -28.8f));
  EXPECT_EQ(fdp.getRightEyePivot(), Vector3(33.8f, -33.2f, -28.8f));

  FDPItem item("2.2");
  EXPECT_EQ(item.getName(), "2.2");
  EXPECT_FALSE(item.hasIndex);
  EXPECT_EQ(item.index, 0);
  EXPECT_EQ(item.affects, "");
  EXPECT_TRUE(item.getIndices().empty());
  EXPECT_TRUE(item.influences.empty());
}

TEST_F(FDPTest, ItemsAreFoundByNameAndMeshAndRemovedByMesh) {
  FDP fdp;
  FDPItem* jawA = addItem(fdp, "2.1", "jaw");
  FDPItem* lipA = addItem(fdp, "8.1", "lips");
  // findItem returns the first match in insertion order, so jawA shadows jawB.
  FDPItem* jawB = addItem(fdp, "2.1", "jaw");  // a second of the same name and mesh
  FDPItem* tongue = addItem(fdp, "2.1", "tongue");

  EXPECT_EQ(fdp.findItem("2.1", "jaw"), jawA);
  EXPECT_EQ(fdp.findItem("2.1", "tongue"), tongue);
  EXPECT_EQ(fdp.findItem("8.1", "jaw"), nullptr);
  EXPECT_EQ(fdp.findItem("9.9", "lips"), nullptr);
  (void)jawB;

  // A mesh that no item affects removes nothing.
  fdp.removeItems("teeth");
  EXPECT_EQ(fdp.items.size(), 4u);
  // Both jaw items go, and the survivors keep their relative order.
  fdp.removeItems("jaw");
  ASSERT_EQ(fdp.items.size(), 2u);
  EXPECT_EQ(fdp.items[0].get(), lipA);
  EXPECT_EQ(fdp.items[1].get(), tongue);
  EXPECT_EQ(fdp.findItem("2.1", "jaw"), nullptr);
}

TEST_F(FDPTest, SetInfluenceCalculatesThenReplacesOrAppends) {
  facetest::registerPoints("jaw", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  FDPItem item("2.1");
  item.affects = "jaw";
  item.indices = {0, 1, 2};

  // The weights are computed at once over the item's three indices, giving one weight per vertex,
  // with 1 at vertex 0.
  item.setInfluence(0, "RaisedCosInfluenceSph", 0.5f, 2);
  ASSERT_EQ(item.influences.size(), 1u);
  EXPECT_EQ(item.influences[0]->getWeights().size(), 3u);  // ran on the item
  EXPECT_FLOAT_EQ(item.influences[0]->getWeights()[0], 1.0f);

  // With one influence, index 7 is past the end and appends; index 2 then equals the size of 2 and
  // also appends; only an existing index is overwritten.
  item.setInfluence(7, "RaisedCosInfluenceWaveX", 1.0f, 3);   // past the end: appended
  item.setInfluence(2, "RaisedCosInfluenceWaveY", 2.0f, 4);   // at the end: appended
  item.setInfluence(0, "RaisedCosInfluenceWaveZ", 3.0f, 5);   // replaces the first
  // An unregistered type name changes nothing, so the count stays at 3.
  item.setInfluence(0, "NoSuchInfluence", 9.0f, 6);           // not registered: nothing
  ASSERT_EQ(item.influences.size(), 3u);
  EXPECT_EQ(item.influences[0]->getTypeName(), "RaisedCosInfluenceWaveZ");
  EXPECT_EQ(item.influences[0]->getCoefficient(), 3.0f);
  EXPECT_EQ(item.influences[1]->getTypeName(), "RaisedCosInfluenceWaveX");
  EXPECT_EQ(item.influences[2]->getTypeName(), "RaisedCosInfluenceWaveY");
}

TEST_F(FDPTest, RemoveInfluenceMatchesFapNumberCoefficientAndType) {
  FDPItem item("3.5");
  // The fap argument is an index; the stored FAP number is index plus one, so 2 is FAP 3.
  item.setInfluence(0, "RaisedCosInfluenceSph", 0.25f, 2);    // FAP 3
  item.setInfluence(1, "RaisedCosInfluenceWaveX", 0.25f, 2);  // FAP 3, other type
  item.setInfluence(2, "RaisedCosInfluenceSph", 1.0f, 65535); // the index of a fap of -1
  ASSERT_EQ(item.influences.size(), 3u);

  EXPECT_FALSE(item.removeInfluence("RaisedCosInfluenceSph", 0.25f, 2));    // FAP number, not index
  // A coefficient off by 0.00001 or more fails to match, while 0.250009 still matches.
  EXPECT_FALSE(item.removeInfluence("RaisedCosInfluenceSph", 0.25f + 0.00001f, 3));
  EXPECT_FALSE(item.removeInfluence("RaisedCosInfluenceSph", 0.25f - 0.0000101f, 3));
  // Type names are compared with case.
  EXPECT_FALSE(item.removeInfluence("raisedCosInfluenceSph", 0.25f, 3));
  // 65535 is the index stored for FAP -1, and no FAP number given here reaches it.
  EXPECT_FALSE(item.removeInfluence("RaisedCosInfluenceSph", 1.0f, 0));     // 65535 + 1 is not 0
  EXPECT_EQ(item.influences.size(), 3u);

  EXPECT_TRUE(item.removeInfluence("RaisedCosInfluenceWaveX", 0.250009f, 3));
  ASSERT_EQ(item.influences.size(), 2u);
  EXPECT_EQ(item.influences[0]->getTypeName(), "RaisedCosInfluenceSph");
  EXPECT_TRUE(item.removeInfluence("RaisedCosInfluenceSph", 0.25f, 3));
  // Each call removes at most one influence, and the second finds none left.
  EXPECT_FALSE(item.removeInfluence("RaisedCosInfluenceSph", 0.25f, 3));
  EXPECT_EQ(item.influences.size(), 1u);
}
