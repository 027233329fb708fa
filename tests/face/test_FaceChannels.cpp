// Eye, blink, expression and head channels.

#include "face/FaceChannels.h"

#include "KeyframeFixture.h"

using namespace keyframetest;
using mathtest::expectNear;
using Mirel::EyeChannel;
using Mirel::ExpressionChannel;
using Mirel::HeadChannel;

namespace {

// A rest pose of "skin" (unbound) and the two eyeballs, two vertices each at
// the origin with normals +z; out starts as a copy showing a mouth shape.
class EyeTest : public KeyframeTest {
 protected:
  void SetUp() override {
    KeyframeTest::SetUp();
    for (const char* name : {"skin", "eyeL", "eyeR"}) addMesh(name, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 1}, {0, 0, 1}});
    rest = makePose({"skin", "eyeL", "eyeR"}, {"None", "LeftEye", "RightEye"});
    out.copyFrom(rest, true);
    meshOf(out, 0)->setDeformedVertices({{0, -1, 0}, {0, -2, 0}});
    meshOf(out, 0)->setNormals({{0, 1, 0}, {0, 1, 0}});
  }
  void TearDown() override {
    out.release(true);
    KeyframeTest::TearDown();
  }

  // Gives the channel an output: rest with these deformed vertices per drawable,
  // and normals +x.
  static void setOutput(Grael::MorphChannel& channel, const std::vector<std::vector<Vector3>>& deformed,
                        const Entity& from) {
    channel.getOutput().copyFrom(from, true);
    for (std::size_t i = 0; i < deformed.size(); ++i) {
      meshOf(channel.getOutput(), i)->setDeformedVertices(deformed[i]);
      meshOf(channel.getOutput(), i)->setNormals(std::vector<Vector3>(deformed[i].size(), Vector3(1, 0, 0)));
    }
  }

  Entity rest;
  Entity out;
};

}  // namespace

TEST_F(EyeTest, EyesChannelWritesOnlyTheEyeballsVerticesItMoves) {
  EyeChannel eyes("Eyes");
  setOutput(eyes, {{{0, 5, 0}, {0, 5, 0}},             // skin: moved, but not an eyeball
                   {{1, 0, 0}, {0.1f, 0, 0}},          // eyeL: v0 moved, v1 exactly at the threshold
                   {{0, 0, 0}, {0, 0.0501f, 0.05f}}},  // eyeR: v1 a sum of 0.1001
           rest);
  ASSERT_TRUE(eyes.applyTo(out, rest));
  EXPECT_EQ(deformedAt(out, 0, 0), Vector3(0, -1, 0));
  EXPECT_EQ(deformedAt(out, 0, 1), Vector3(0, -2, 0));
  EXPECT_EQ(deformedAt(out, 1, 0), Vector3(1, 0, 0));
  EXPECT_EQ(meshOf(out, 1)->getNormals()[0], Vector3(1, 0, 0));
  EXPECT_EQ(deformedAt(out, 1, 1), Vector3(0, 0, 0));
  EXPECT_EQ(meshOf(out, 1)->getNormals()[1], Vector3(0, 0, 1));
  EXPECT_EQ(deformedAt(out, 2, 0), Vector3(0, 0, 0));
  EXPECT_EQ(deformedAt(out, 2, 1), Vector3(0, 0.0501f, 0.05f));
}

TEST_F(EyeTest, BlinkChannelWritesMovedVerticesOfEveryDrawable) {
  EyeChannel blink("BlinkEyes");
  setOutput(blink, {{{0, 5, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, -1}, {0, 0, 0}}}, rest);
  ASSERT_TRUE(blink.applyTo(out, rest));
  EXPECT_EQ(deformedAt(out, 0, 0), Vector3(0, 5, 0));
  EXPECT_EQ(meshOf(out, 0)->getNormals()[0], Vector3(1, 0, 0));
  EXPECT_EQ(deformedAt(out, 0, 1), Vector3(0, -2, 0));  // the mouth shape stays
  EXPECT_EQ(meshOf(out, 0)->getNormals()[1], Vector3(0, 1, 0));
  EXPECT_EQ(deformedAt(out, 2, 0), Vector3(0, 0, -1));
}

TEST_F(EyeTest, NothingToWriteWithoutPoses) {
  EyeChannel blink("BlinkEyes");
  Entity empty;
  EXPECT_FALSE(blink.applyTo(out, rest));
  setOutput(blink, {}, rest);
  EXPECT_FALSE(blink.applyTo(empty, rest));
  EXPECT_TRUE(blink.applyTo(out, rest));
}

TEST_F(EyeTest, ExpressionChannelHandsItsOutputToTheControllersBlender) {
  ExpressionChannel expression("Expression");
  setOutput(expression, {{{0, 3, 0}, {0, 4, 0}}}, rest);
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(expression.applyTo(out, rest)); }),
            "Blender priorities are not ready for process!\n");
  controller().addKeyframe("Rest", "Viseme", rest);
  controller().computeBlendPriorities();  // no viseme moves anything: all 0
  EXPECT_TRUE(expression.applyTo(out, rest));
  EXPECT_EQ(deformedAt(out, 0, 1), Vector3(0, 4, 0));
  EXPECT_EQ(deformedAt(out, 1, 0), Vector3(0, 0, 0));  // eyeballs are not blended
}

namespace {

class HeadTest : public KeyframeTest {
 protected:
  static Grael::Quaternion head() { return MorphController::getInstance()->getHeadTransform().getRotation(); }
  static Grael::Quaternion turn(float a, float b = 0, float c = 0) {
    Grael::Quaternion q;
    return q.fromEulerDegrees(a, b, c);
  }
  static float clock() { return HeadChannel::getNoiseClocks()[0]; }
};

}  // namespace

TEST_F(HeadTest, PointingRampsInHoldsAndRampsOut) {
  HeadChannel channel("Head");
  channel.addPointing(0, 1000, 10, 0, 0, 1);
  // Degrees reached after the frame at each clock (frames of 100 ms).
  const float reached[] = {4, 8, 8, 8, 8, 8, 8, 4, 0};
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE((k + 1) * 100);
    EXPECT_TRUE(channel.update(100));
    expectNear(head(), turn(reached[k]), 1e-5f);
    EXPECT_EQ(clock(), 0.0f);  // no idle motion while the action runs
  }
  channel.update(100);  // 1000: outside the action, idle motion
  EXPECT_FLOAT_EQ(clock(), static_cast<float>(100.0 / 3000.0));
}

TEST_F(HeadTest, IdleMotionTurnsByTheNoiseAtTheSharedClocks) {
  HeadChannel first("Head"), second("Head");
  first.update(300);   // noise at clock 0 is 0: no turn
  expectNear(head(), Grael::Quaternion(), 1e-7f);
  second.update(300);  // the same clocks, moved on by the first channel
  PerlinNoise a(7, 8.0f, 0.5f, 42), b(7, 8.0f, 0.5f, 43), c(7, 8.0f, 0.5f, 44);
  const float at = static_cast<float>(300.0 / 3000.0);
  expectNear(head(), turn(a.get1D(at), b.get1D(at), c.get1D(at)), 1e-6f);
  for (float t : HeadChannel::getNoiseClocks()) EXPECT_FLOAT_EQ(t, 2 * at);
}

TEST_F(HeadTest, HoldsStopAllMotionStrictlyInside) {
  HeadChannel channel("Head");
  channel.addHoldInterval(1000, 2000);
  struct Step {
    std::uint32_t dt;
    bool moves;
  };
  const Step steps[] = {{1000, true}, {1, false}, {998, false}, {1, true}, {5, true}};
  for (const Step& s : steps) {
    const float before = clock();
    EXPECT_TRUE(channel.update(s.dt));
    SCOPED_TRACE(channel.getElapsed());
    EXPECT_EQ(clock() != before, s.moves);
  }
}

TEST_F(HeadTest, ClearForgetsGesturesButNotTheClocks) {
  HeadChannel channel("Head");
  channel.addHoldInterval(0, 100);
  channel.addPointing(0, 1000, 10, 0, 0, 1);
  channel.update(3000);
  const float clockBefore = clock();
  channel.clear();
  EXPECT_TRUE(channel.getHolds().empty());
  EXPECT_TRUE(channel.getPointings().empty());
  EXPECT_EQ(channel.getElapsed(), 0u);
  EXPECT_EQ(clock(), clockBefore);
  Entity out;
  EXPECT_TRUE(channel.applyTo(out, out));
  EXPECT_TRUE(out.getDrawables().empty());
}
