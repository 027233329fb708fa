#include "MathExpect.h"
#include "engine/DeformableGeometry.h"
#include "engine/MeshManager.h"
#include "TestMeshes.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

using namespace Grael;

namespace {

using mathtest::expectNear;

// A stream whose current frame the test sets directly.
using FixedStream = enginetest::FakeFapStream;

class DeformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MeshManager::getInstance();  // builds the direction table
    stream.current.assign(68, 0.0f);
    mesh.setVertices(std::vector<Vector3>{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    mesh.setFaces({{0, 1, 2}});
    mesh.resetInfluences();
  }
  void TearDown() override { MeshManager::release(); }

  Vector3 moved(std::size_t i) const { return mesh.getDeformedVertices()[i] - mesh.getVertices()[i]; }

  FixedStream stream;
  DeformableGeometry mesh{"face"};
};

}  // namespace

TEST(FapDirectionsTest, TableAfterTheFirstManager) {
  MeshManager::release();
  const std::size_t before = fapDirections.size();  // 0 in a fresh process
  MeshManager::getInstance();
  ASSERT_EQ(fapDirections.size(), before + 68u);
  struct Case {
    int fap;
    Vector3 dir;
  };
  for (const Case& c : {Case{1, {0, 0, 0}}, Case{2, {0, 0, 0}}, Case{3, {0, -1, 0}}, Case{6, {1, 0, 0}},
                        Case{14, {0, 0, 1}}, Case{19, {0, -1, 0.5f}}, Case{20, {0, -1, 0.5f}},
                        Case{29, {1, 1, 1}}, Case{30, {1, 1, 1}}, Case{37, {-1, 0, 0}},
                        Case{47, {0, 1, 1}}, Case{48, {0, -1, 0}}, Case{64, {-1, 0, 0}},
                        Case{68, {-1, 0, 0}}}) {
    EXPECT_EQ(fapDirections[c.fap - 1], c.dir) << "FAP " << c.fap;
  }
  // A new manager after a release appends again; the first 68 stay the same.
  MeshManager::release();
  MeshManager::getInstance();
  EXPECT_EQ(fapDirections.size(), before + 136u);
  EXPECT_EQ(fapDirections[18], Vector3(0, -1, 0.5f));
  MeshManager::release();
}

TEST_F(DeformTest, ZeroValuesGiveTheRestPose) {
  mesh.addInfluence({0, 1, 2}, {1, 1, 1}, 2);
  mesh.deform(stream);
  EXPECT_EQ(mesh.getDeformedVertices(), mesh.getVertices());
}

TEST_F(DeformTest, ExamplesOfSingleAndCombinedInfluences) {
  // FAP 3 (position 2), weight 0.5, value -10: moves by (0, 5, 0).
  mesh.addInfluence({0}, {0.5f}, 2);
  // FAPs 19 (weight 1) and 31 (weight 2) with values 4 and 1: (0, -2, 2).
  mesh.addInfluence({1}, {1.0f}, 18);
  mesh.addInfluence({1}, {2.0f}, 30);
  stream.current[2] = -10;
  stream.current[18] = 4;
  stream.current[30] = 1;
  mesh.deform(std::make_shared<FixedStream>(stream));
  EXPECT_EQ(moved(0), Vector3(0, 5, 0));
  EXPECT_EQ(moved(1), Vector3(0, -2, 2));
  EXPECT_EQ(moved(2), Vector3(0, 0, 0));
  // Deforming again starts from the rest pose, not from the last result.
  mesh.deform(stream);
  EXPECT_EQ(moved(0), Vector3(0, 5, 0));
  // The normals are not touched by deformation.
  const std::vector<Vector3> normals = mesh.getNormals();
  EXPECT_EQ(mesh.getNormals(), normals);
}

TEST_F(DeformTest, WeightsPairWithAscendingVertexNumbers) {
  // The set orders the vertex numbers; weights pair with them in that order.
  mesh.addInfluence({2, 0}, {1.0f, 3.0f}, 5);  // FAP 6: +x
  stream.current[5] = 1;
  mesh.deform(stream);
  EXPECT_EQ(moved(0), Vector3(1, 0, 0));
  EXPECT_EQ(moved(2), Vector3(3, 0, 0));
}

TEST_F(DeformTest, NinthInfluenceIsDroppedForAFullVertexOnly) {
  for (int k = 0; k < 8; ++k) mesh.addInfluence({0}, {1.0f}, 2);  // eight FAP 3 slots on vertex 0
  mesh.addInfluence({0, 1}, {1.0f, 1.0f}, 5);                      // FAP 6 on both
  stream.current[2] = -1;
  stream.current[5] = 1;
  mesh.deform(stream);
  EXPECT_EQ(moved(0), Vector3(0, 8, 0));
  EXPECT_EQ(moved(1), Vector3(1, 0, 0));
  for (std::size_t s = 0; s < 8; ++s) EXPECT_EQ(mesh.getInfluenceFapIds()[s], 2);
}

TEST_F(DeformTest, SlotOfWeightZeroIsReused) {
  mesh.addInfluence({0}, {0.0f}, 2);
  EXPECT_EQ(mesh.getInfluenceFapIds()[0], 2);
  stream.current[2] = 5;
  mesh.deform(stream);
  EXPECT_EQ(moved(0), Vector3(0, 0, 0));  // a zero weight adds nothing meanwhile
  mesh.addInfluence({0}, {2.0f}, 5);
  EXPECT_EQ(mesh.getInfluenceFapIds()[0], 5);
  EXPECT_EQ(mesh.getInfluenceWeights()[0], 2.0f);
  EXPECT_EQ(mesh.getInfluenceWeights()[1], 0.0f);
  // Empty weights do nothing.
  mesh.addInfluence({0}, {}, 7);
  EXPECT_EQ(mesh.getInfluenceFapIds()[1], 0);
}

TEST_F(DeformTest, NonFiniteWeightsAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  mesh.addInfluence({0, 1, 2}, {nan, -inf, 0.5f}, 2);  // FAP 3: -y
  // The refused pairs take no slot: the next influence gets slot 0.
  EXPECT_EQ(mesh.getInfluenceFapIds()[0], 0);
  EXPECT_EQ(mesh.getInfluenceFapIds()[8], 0);
  EXPECT_EQ(mesh.getInfluenceFapIds()[16], 2);
  mesh.addInfluence({0, 1}, {1.0f, inf}, 5);  // FAP 6: +x
  EXPECT_EQ(mesh.getInfluenceFapIds()[0], 5);
  EXPECT_EQ(mesh.getInfluenceWeights()[0], 1.0f);
  stream.current[2] = -2;
  stream.current[5] = 3;
  mesh.deform(stream);
  EXPECT_EQ(moved(0), Vector3(3, 0, 0));
  EXPECT_EQ(moved(1), Vector3(0, 0, 0));
  EXPECT_EQ(moved(2), Vector3(0, 1, 0));
}

TEST_F(DeformTest, ShortOrExhaustedFramesCountMissingValuesAsZero) {
  mesh.addInfluence({0}, {1.0f}, 2);   // FAP 3
  mesh.addInfluence({0}, {1.0f}, 40);  // FAP 41: +y
  stream.current.assign(10, 0.0f);
  stream.current[2] = -3;
  mesh.deform(stream);
  EXPECT_EQ(moved(0), Vector3(0, 3, 0));
  stream.next();  // past the last frame: no values at all
  ASSERT_TRUE(stream.current.empty());
  mesh.deform(stream);
  EXPECT_EQ(mesh.getDeformedVertices(), mesh.getVertices());
  mesh.deform(std::shared_ptr<Mirel::IFapStream>());
}

TEST_F(DeformTest, OutOfRangeInfluencesAreSkipped) {
  // A vertex beyond the mesh, and a FAP position past 67.
  mesh.addInfluence({1, 3, 500, 65535}, {1, 1, 1, 1}, 5);
  mesh.addInfluence({0}, {1.0f}, 68);
  mesh.addInfluence({0}, {1.0f}, 65535);
  EXPECT_EQ(mesh.getInfluenceWeights().size(), 24u);
  EXPECT_EQ(mesh.getInfluenceWeights()[0], 0.0f);
  stream.current.assign(200, 1.0f);
  mesh.deform(stream);
  EXPECT_EQ(moved(0), Vector3(0, 0, 0));
  EXPECT_EQ(moved(1), Vector3(1, 0, 0));

  // Slots never sized: nothing is entered and deformation keeps the rest pose.
  DeformableGeometry unsized("unsized");
  unsized.setVertices(std::vector<Vector3>{{1, 1, 1}});
  unsized.addInfluence({0}, {1.0f}, 5);
  EXPECT_TRUE(unsized.getInfluenceWeights().empty());
  unsized.deform(stream);
  EXPECT_EQ(unsized.getDeformedVertices(), unsized.getVertices());

  // The rest pose grew after the reset: the new vertices have no slots.
  mesh.setVertices(std::vector<Vector3>{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {5, 5, 5}});
  mesh.addInfluence({3}, {1.0f}, 5);
  mesh.deform(stream);
  EXPECT_EQ(mesh.getDeformedVertices().size(), 3u);
  mesh.resetInfluences();
  EXPECT_EQ(mesh.getInfluenceWeights().size(), 32u);
  EXPECT_EQ(mesh.getInfluenceFapIds().size(), 32u);
}

TEST_F(DeformTest, RestAndDeformedLists) {
  // The first list fills both; later ones change the rest pose only.
  DeformableGeometry g("g");
  g.setVertices(std::vector<Vector3>{{1, 0, 0}});
  EXPECT_EQ(g.getDeformedVertices(), (std::vector<Vector3>{{1, 0, 0}}));
  g.setVertices(std::vector<Vector3>{{2, 0, 0}});
  EXPECT_EQ(g.getDeformedVertices(), (std::vector<Vector3>{{1, 0, 0}}));
  EXPECT_EQ(g.getVertices(), (std::vector<Vector3>{{2, 0, 0}}));

  // The pointer setter: on the mesh itself it fills an empty deformed list;
  // through a Geometry reference it replaces the rest pose only.
  const Vector3 pts[2] = {{3, 0, 0}, {4, 0, 0}};
  DeformableGeometry direct("direct");
  direct.setVertices(pts, 2);
  EXPECT_EQ(direct.getDeformedVertices().size(), 2u);
  DeformableGeometry viaBase("viaBase");
  static_cast<Geometry&>(viaBase).setVertices(pts, 2);
  EXPECT_EQ(viaBase.getVertices().size(), 2u);
  EXPECT_TRUE(viaBase.getDeformedVertices().empty());
  // The list setter is virtual: through the base it still fills the deformed list.
  DeformableGeometry virt("virt");
  static_cast<Geometry&>(virt).setVertices(std::vector<Vector3>{{5, 0, 0}});
  EXPECT_EQ(virt.getDeformedVertices().size(), 1u);

  // restoreRestPose fills an empty list, or puts every vertex back, and
  // resets the normals to the rest pose's.
  viaBase.setFaces({});
  viaBase.restoreRestPose();
  EXPECT_EQ(viaBase.getDeformedVertices(), viaBase.getVertices());

  mesh.setDeformedVertices(std::vector<Vector3>{{0, 0, 5}, {10, 0, 5}, {0, 10, 9}});
  EXPECT_EQ(mesh.getDeformedVertices()[2], Vector3(0, 10, 9));
  mesh.setNormals(std::vector<Vector3>{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
  mesh.restoreRestPose();
  EXPECT_EQ(mesh.getDeformedVertices(), mesh.getVertices());
  for (const Vector3& n : mesh.getNormals()) expectNear(n, Vector3(0, 0, 1));

  // setDeformedVertices computes the normals from the rest pose too.
  mesh.setNormals(std::vector<Vector3>{});
  mesh.setDeformedVertices(std::vector<Vector3>{{0, 0, 0}, {0, 0, 10}, {0, 10, 0}});
  ASSERT_EQ(mesh.getNormals().size(), 3u);
  expectNear(mesh.getNormals()[0], Vector3(0, 0, 1));

  // A rest pose that shrank below the deformed list: the extra vertices stay.
  mesh.setVertices(std::vector<Vector3>{{1, 1, 1}});
  mesh.restoreRestPose();
  EXPECT_EQ(mesh.getDeformedVertices()[0], Vector3(1, 1, 1));
  EXPECT_EQ(mesh.getDeformedVertices()[1], Vector3(0, 0, 10));
  mesh.deform(stream);
  EXPECT_EQ(mesh.getDeformedVertices().size(), 3u);
}

TEST_F(DeformTest, CopyFromKeepsAndAssignmentCopiesTheDeformedList) {
  mesh.addInfluence({1}, {0.25f}, 5);
  mesh.setDeformedVertices(std::vector<Vector3>{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}});

  DeformableGeometry target("target");
  target.setVertices(std::vector<Vector3>{{1, 2, 3}});
  target.copyFrom(mesh);
  EXPECT_EQ(target.getName(), "target");
  EXPECT_EQ(target.getVertices(), mesh.getVertices());
  EXPECT_EQ(target.getDeformedVertices(), (std::vector<Vector3>{{1, 2, 3}}));
  EXPECT_TRUE(target.getIndices().empty());
  EXPECT_TRUE(target.getInfluenceWeights().empty());

  target = mesh;
  EXPECT_EQ(target.getName(), "target");
  EXPECT_EQ(target.getDeformedVertices(), mesh.getDeformedVertices());
  EXPECT_EQ(target.getIndices(), mesh.getIndices());
  EXPECT_EQ(target.getInfluenceWeights(), mesh.getInfluenceWeights());
  EXPECT_EQ(target.getInfluenceFapIds(), mesh.getInfluenceFapIds());
  DeformableGeometry& self = target;
  target = self;
  EXPECT_EQ(target.getDeformedVertices(), mesh.getDeformedVertices());
}

TEST(FapStreamTest, NewStreamIsEmpty) {
  FixedStream s(0);
  EXPECT_TRUE(s.current.empty());
  EXPECT_EQ(s.fps, 0);
  EXPECT_EQ(s.viseme.select1, 0);
  EXPECT_EQ(s.viseme.def, 0);
  EXPECT_EQ(s.expression.intensity2, 0);
  EXPECT_EQ(s.expression.expressionDef, 0);
  const Mirel::FAPU units;
  EXPECT_EQ(units.ES0, 0.0f);
  EXPECT_EQ(units.MW0, 0.0f);
  EXPECT_EQ(units.AU, 0.00001f);
}
