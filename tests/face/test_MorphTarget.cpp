// Pose blending along the smoothstep curve, and morph targets.

#include "face/MorphTarget.h"

#include "KeyframeFixture.h"

using namespace keyframetest;
using Grael::blendEntities;
using Grael::MorphTarget;
using Grael::smoothstep;
using mathtest::expectNear;

namespace {

class BlendTest : public KeyframeTest {
 protected:
  // Two poses of two drawables: a at x = 0 / 10 with normals +z, b at
  // x = 4 / 20 with normals +x.
  void SetUp() override {
    KeyframeTest::SetUp();
    addMesh("a0", {{0, 0, 0}}, {{0, 0, 1}});
    addMesh("a1", {{10, 0, 0}}, {{0, 0, 1}});
    addMesh("b0", {{4, 2, 0}}, {{1, 0, 0}});
    addMesh("b1", {{20, 0, 0}}, {{1, 0, 0}});
    a = makePose({"a0", "a1"});
    b = makePose({"b0", "b1"});
  }
  Entity a;
  Entity b;
};

}  // namespace

TEST_F(BlendTest, SmoothstepTableGivesPositionsAndNormals) {
  struct Case {
    float t;
    float s;
  };
  const Case cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.6f, 0.648f}, {1.0f, 1.0f}, {2.0f, -4.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(smoothstep(c.t), c.s, 1e-6f);
    Entity out;
    blendEntities(a, b, out, c.t);
    ASSERT_EQ(out.getDrawables().size(), 2u);
    expectNear(deformedAt(out, 0), Vector3(4 * c.s, 2 * c.s, 0), 1e-5f);
    expectNear(deformedAt(out, 1), Vector3(10 + 10 * c.s, 0, 0), 1e-5f);
    // The blended normals are kept as blended, not renormalised.
    expectNear(meshOf(out, 0)->getNormals().at(0), Vector3(c.s, 0, 1 - c.s), 1e-5f);
    out.release(true);
  }
}

TEST_F(BlendTest, OutWithTheSameCountIsWrittenInPlaceOtherwiseRebuilt) {
  Entity out;
  blendEntities(a, b, out, 0.5f);  // empty out: a deep copy of a first
  const std::string first = out.getDrawables()[0]->getMeshName();
  EXPECT_EQ(first, "a0clone0");
  EXPECT_TRUE(out.getDrawables()[0]->ownsMesh());
  const std::size_t meshes = meshCount();

  blendEntities(a, b, out, 1.0f);  // same count: the same meshes, written again
  EXPECT_EQ(out.getDrawables()[0]->getMeshName(), first);
  EXPECT_EQ(meshCount(), meshes);
  expectNear(deformedAt(out, 1), Vector3(20, 0, 0));

  Entity three = makePose({"a0", "a1", "b0"});
  blendEntities(a, b, three, 0.0f);  // another count: rebuilt from a
  EXPECT_EQ(three.getDrawables().size(), 2u);
  EXPECT_EQ(three.getDrawables()[0]->getMeshName(), "a0clone2");
  // Rest vertices of the rebuilt pose are a's; the meshes three named stay.
  EXPECT_NE(MeshManager::getInstance()->getMesh("b0"), nullptr);
  out.release(true);
  three.release(true);
  EXPECT_EQ(meshCount(), 4u);
}

TEST_F(BlendTest, RebuildingOutReleasesTheMeshesItOwned) {
  Entity out;
  blendEntities(a, b, out, 0.5f);
  const std::string owned = out.getDrawables()[0]->getMeshName();
  Entity single = makePose({"a0"});
  blendEntities(single, b, out, 0.5f);
  EXPECT_EQ(MeshManager::getInstance()->getMesh(owned), nullptr);
  EXPECT_EQ(out.getDrawables().size(), 1u);
  out.release(true);
  EXPECT_EQ(meshCount(), 4u);
}

TEST_F(BlendTest, EmptyFirstPoseEmptiesOut) {
  Entity empty;
  Entity out;
  blendEntities(a, b, out, 0.5f);
  blendEntities(empty, b, out, 0.5f);
  EXPECT_TRUE(out.getDrawables().empty());
  EXPECT_EQ(meshCount(), 4u);
}

TEST_F(BlendTest, BlendedNormalsAreNotRecomputedFromTheVertices) {
  // A mesh with a triangle, whose normals setDeformedVertices would recompute.
  auto* tri = addMesh("tri", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
  tri->setFaces({{0, 1, 2}});
  auto* tri2 = addMesh("tri2", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}});
  tri2->setFaces({{0, 1, 2}});
  Entity ta = makePose({"tri"});
  Entity tb = makePose({"tri2"});
  Entity out;
  blendEntities(ta, tb, out, 0.5f);
  for (const Vector3& n : meshOf(out)->getNormals()) expectNear(n, Vector3(0.5f, 0.5f, 0));
  out.release(true);
}

TEST(MorphTargetTest, DurationIsTheUnsignedDifferenceAndThePoseIsShared) {
  Entity pose = makePose({"m"});
  MorphTarget t(pose, "Smile", 100, 350, 0.5f);
  EXPECT_EQ(t.duration, 250u);
  EXPECT_EQ(t.start, 100u);
  EXPECT_EQ(t.end, 350u);
  EXPECT_EQ(t.weight, 0.5f);
  EXPECT_EQ(t.name, "Smile");
  EXPECT_EQ(t.entity.getDrawables()[0], pose.getDrawables()[0]);
  MorphTarget backwards(pose, "Rest", 10, 4, 1.0f);
  EXPECT_EQ(backwards.duration, 4294967290u);
}
