// The expression blender: the priority mask learnt from the visemes, the lip
// sets from the face definition, and the per-axis blend.

#include "face/Blender.h"
#include "face/FDP.h"

#include "KeyframeFixture.h"

using namespace keyframetest;
using mathtest::expectNear;

namespace {

// Meshes "skin" (five vertices along x), "jaw" (one vertex, no lip points),
// "eye" (bound "LeftEye") and "hair" (bound "Hair"), with two visemes and a
// face definition whose lip points on "skin" move vertices 0 and 3.
class BlenderTest : public KeyframeTest {
 protected:
  void SetUp() override {
    KeyframeTest::SetUp();
    rest = face("rest", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, {0, -1, 0});
    visemes["AA"] = face("aa", {{0, 1, 0}, {2, 0, 0}, {2, 0.2f, 0}, {3, 0, 0.5f}, {4, 0.2f, 0}}, {0, 0, 0}, 5.0f);
    visemes["OO"] = face("oo", {{0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, {0, -1, 0});
    // "Rest" among the visemes adds nothing, however far it lies.
    visemes["Rest"] = face("vrest", {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}, {100, 100, 100},
                                     {100, 100, 100}}, {100, 100, 100}, 100.0f);
    fdp = std::make_shared<Mirel::FDP>();
    fdp->fapu.MW0 = 1.0f / 1024.0f;  // a tenth of the mouth width: 0.1
    addItem("2.2", "rest_skin", {0});
    addItem("8.8", "rest_skin", {3});
    addItem("8.1", "other", {2});    // a lip point of another mesh
    addItem("4.1", "rest_skin", {4});  // not a lip point
    blender.setFDP(fdp);
  }

  // A pose of the four drawables on new meshes named <prefix>_skin and so on.
  static Entity face(const std::string& prefix, const std::vector<Vector3>& skin, const Vector3& jaw,
                     float eyeAndHair = 0.0f) {
    addMesh(prefix + "_skin", skin);
    addMesh(prefix + "_jaw", {jaw});
    addMesh(prefix + "_eye", {{eyeAndHair, 0, 0}});
    addMesh(prefix + "_hair", {{eyeAndHair, 0, 0}});
    return makePose({prefix + "_skin", prefix + "_jaw", prefix + "_eye", prefix + "_hair"},
                    {"None", "None", "LeftEye", "Hair"});
  }

  void addItem(const std::string& name, const std::string& mesh, const std::set<std::uint16_t>& indices) {
    auto item = std::make_unique<Mirel::FDPItem>(name);
    item->affects = mesh;
    item->indices = indices;
    fdp->items.push_back(std::move(item));
  }

  // A deep copy of rest whose meshes hold these deformed vertices.
  static Entity posed(const Entity& from, const std::vector<std::vector<Vector3>>& deformed) {
    Entity e;
    e.copyFrom(from, true);
    for (std::size_t i = 0; i < deformed.size(); ++i) meshOf(e, i)->setDeformedVertices(deformed[i]);
    return e;
  }

  static std::vector<Vector3> maskOf(const Blender& b, std::size_t i) { return meshOf(b.getMask(), i)->getVertices(); }

  Entity rest;
  Blender::PoseMap visemes;
  std::shared_ptr<Mirel::FDP> fdp;
  Blender blender;
};

}  // namespace

TEST_F(BlenderTest, MaskFlagsTheAxesSpeechMovesRelativeToEachMesh) {
  const std::size_t before = meshCount();
  blender.computePriority(visemes, rest);
  EXPECT_EQ(meshCount(), before + 4);  // the mask's meshes; the accumulator is gone
  EXPECT_EQ(blender.getRest().getDrawables(), rest.getDrawables());
  const std::vector<Vector3> skin = maskOf(blender, 0);
  const Vector3 expected[] = {{0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}};
  ASSERT_EQ(skin.size(), 5u);
  for (std::size_t v = 0; v < 5; ++v) EXPECT_EQ(skin[v], expected[v]) << "vertex " << v;
  EXPECT_EQ(maskOf(blender, 1)[0], Vector3(0, 1, 0));
  EXPECT_EQ(maskOf(blender, 2)[0], Vector3(1, 0, 0));
  // Computing again replaces the mask without growing the mesh manager.
  blender.computePriority(visemes, rest);
  EXPECT_EQ(meshCount(), before + 4);
}

TEST_F(BlenderTest, LipSetsAreTheLipPointsOfThatMesh) {
  EXPECT_EQ(blender.getMouthIndices("rest_skin"), (std::set<std::uint16_t>{0, 3}));
  EXPECT_TRUE(blender.getMouthIndices("rest_jaw").empty());
  EXPECT_EQ(blender.getMouthIndices("other"), (std::set<std::uint16_t>{2}));
  // The cache outlives the face definition; a mesh without lip points is looked up again.
  auto next = std::make_shared<Mirel::FDP>();
  auto item = std::make_unique<Mirel::FDPItem>("2.3");
  item->affects = "rest_jaw";
  item->indices = {0};
  next->items.push_back(std::move(item));
  blender.setFDP(next);
  EXPECT_EQ(blender.getMouthIndices("rest_skin"), (std::set<std::uint16_t>{0, 3}));
  EXPECT_EQ(blender.getMouthIndices("rest_jaw"), (std::set<std::uint16_t>{0}));
}

// A mesh without lip points is looked up once per face definition, not at
// every blend (each frame of an expression): the lookup walks every item of
// the definition, and a definition may hold tens of thousands.
TEST_F(BlenderTest, MeshesWithoutLipPointsAreLookedUpOncePerFaceDefinition) {
  EXPECT_TRUE(blender.getMouthIndices("rest_jaw").empty());
  // An item added to the same definition afterwards is not looked for.
  addItem("2.7", "rest_jaw", {0});
  EXPECT_TRUE(blender.getMouthIndices("rest_jaw").empty());
  // A definition set anew is.
  blender.setFDP(fdp);
  EXPECT_EQ(blender.getMouthIndices("rest_jaw"), (std::set<std::uint16_t>{0}));
}

TEST_F(BlenderTest, BlendSharesEachAxisByPriority) {
  blender.computePriority(visemes, rest);
  Entity current = posed(rest, {{{0, 0.4f, 0}, {1.2f, 0, 0}, {2, 0.5f, 0}, {3, 0, 0.2f}, {4, 0.05f, 0}},
                                {{0, -0.5f, 0}},
                                {{7, 7, 7}},
                                {{8, 8, 8}}});
  Entity expression = posed(rest, {{{0.4f, 1, 0.4f}, {2, 1, 1}, {2, 1.5f, 0.6f}, {3, 2, 1.2f}, {5, 1, 0}},
                                   {{1, 3, 2}},
                                   {{9, 9, 9}},
                                   {{9, 9, 9}}});
  ASSERT_TRUE(blender.blend(current, expression));
  const std::vector<Vector3>& skin = meshOf(current, 0)->getDeformedVertices();
  expectNear(skin[0], Vector3(0.4f, 0.25f * 1 + 0.75f * 0.4f, 0.4f));  // lip vertex
  expectNear(skin[1], Vector3(0.75f * 2 + 0.25f * 1.2f, 1, 1));       // speech moves x only
  expectNear(skin[2], Vector3(2, 0.3f * 1.5f + 0.7f * 0.5f, 0.6f));   // moved more than 0.1 by speech
  expectNear(skin[3], Vector3(3, 2, 0.5f * 1.2f + 0.5f * 0.2f));      // speech moves z only
  expectNear(skin[4], Vector3(5, 0.05f, 0));                          // within 0.1 of rest: kept
  expectNear(deformedAt(current, 1), Vector3(1, -0.5f, 2));          // no lip set: y kept
  EXPECT_EQ(deformedAt(current, 2), Vector3(7, 7, 7));               // eyes and hair untouched
  EXPECT_EQ(deformedAt(current, 3), Vector3(8, 8, 8));
  current.release(true);
  expression.release(true);
}

TEST_F(BlenderTest, AnAllZeroMaskGivesTheExpression) {
  Blender::PoseMap onlyRest;
  onlyRest["Rest"] = visemes["Rest"];
  blender.computePriority(onlyRest, rest);
  for (std::size_t i = 0; i < 4; ++i)
    for (const Vector3& m : maskOf(blender, i)) EXPECT_EQ(m, Vector3(0, 0, 0));
  Entity current = posed(rest, {});
  Entity expression = posed(rest, {{{5, 5, 5}, {6, 6, 6}, {7, 7, 7}, {8, 8, 8}, {9, 9, 9}}, {{1, 2, 3}}, {{4, 4, 4}}});
  ASSERT_TRUE(blender.blend(current, expression));
  EXPECT_EQ(meshOf(current, 0)->getDeformedVertices(), meshOf(expression, 0)->getDeformedVertices());
  EXPECT_EQ(deformedAt(current, 1), Vector3(1, 2, 3));
  EXPECT_EQ(deformedAt(current, 2), Vector3(0, 0, 0));
  current.release(true);
  expression.release(true);
}

TEST_F(BlenderTest, RefusalsLeaveTheFaceAsItIs) {
  Entity current = posed(rest, {});
  Entity empty;
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(blender.blend(current, rest)); }),
            "Blender priorities are not ready for process!\n");
  blender.computePriority(visemes, rest);
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(blender.blend(current, empty)); }),
            "Blending has a problem with input entites!\n");
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(blender.blend(empty, current)); }),
            "Blending has a problem with input entites!\n");
  EXPECT_EQ(deformedAt(current, 0, 0), Vector3(0, 0, 0));
  current.release(true);
}
