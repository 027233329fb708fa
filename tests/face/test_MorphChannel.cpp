// Morph channels: the timeline, target preparation, the dump, and who
// releases the cloned meshes.

#include "face/MorphChannel.h"

#include "KeyframeFixture.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using namespace keyframetest;
using Grael::MorphChannel;
using Grael::MorphTarget;

namespace {

constexpr float kEmpty = std::numeric_limits<float>::quiet_NaN();

class ChannelTest : public KeyframeTest {
 protected:
  // Poses of one vertex at x = 0 (A), 10 (B), 20 (C); keyframes "Rest" at
  // x = 0 and "Smile" at x = 10.
  void SetUp() override {
    KeyframeTest::SetUp();
    A = pointPose("A", 0);
    B = pointPose("B", 10);
    C = pointPose("C", 20);
    controller().addKeyframe("Rest", "Expression", pointPose("rest", 0));
    controller().addKeyframe("Smile", "Expression", pointPose("smile", 10));
    baseline = meshCount();
  }

  static std::unique_ptr<MorphTarget> target(const Entity& pose, const std::string& name,
                                             std::uint32_t start, std::uint32_t end, float weight = 1.0f) {
    return std::make_unique<MorphTarget>(pose, name, start, end, weight);
  }

  struct Step {
    std::uint32_t dt;
    bool changed;
    float x;  // the output's vertex, kEmpty for no output
  };
  static void play(MorphChannel& channel, const std::vector<Step>& steps) {
    std::uint32_t clock = channel.getElapsed();
    for (const Step& s : steps) {
      clock += s.dt;
      SCOPED_TRACE("clock " + std::to_string(clock));
      EXPECT_EQ(channel.update(s.dt), s.changed);
      EXPECT_EQ(channel.getElapsed(), clock);
      if (std::isnan(s.x)) {
        EXPECT_TRUE(channel.getOutput().getDrawables().empty());
      } else {
        ASSERT_FALSE(channel.getOutput().getDrawables().empty());
        EXPECT_NEAR(deformedAt(channel.getOutput()).x, s.x, 1e-4f);
      }
    }
  }

  Entity A, B, C;
  std::size_t baseline = 0;
};

}  // namespace

TEST_F(ChannelTest, TwoTargetsBlendToTheEndThenFlushAndStaySilent) {
  MorphChannel channel("Viseme");
  channel.addTarget(target(A, "A", 0, 100));
  channel.addTarget(target(B, "B", 100, 200));
  channel.rewind();  // the cursor stopped at the list end after the first target
  play(channel, {{50, true, 5.0f}, {50, true, 10.0f}, {1, false, 10.0f}, {99, false, 10.0f},
                 {500, false, 10.0f}});
  // The flush made the output a deep copy of B.
  EXPECT_TRUE(channel.getOutput().getDrawables()[0]->ownsMesh());
  EXPECT_EQ(channel.getPending(), nullptr);
  EXPECT_EQ(channel.getCurrent()->name, "B");
  EXPECT_EQ(channel.getNext(), nullptr);
}

TEST_F(ChannelTest, WaitsForTheFirstTargetAndFlushesInGaps) {
  MorphChannel channel("Viseme");
  std::vector<std::unique_ptr<MorphTarget>> targets;
  targets.push_back(target(A, "A", 100, 200));
  targets.push_back(target(B, "B", 300, 400));
  targets.push_back(target(C, "C", 400, 500));
  channel.addTargets(std::move(targets));
  play(channel, {{50, false, kEmpty},
                 {100, true, 5.0f},     // 150: A towards B
                 {100, false, 10.0f},   // 250: a gap, B flushed into the output
                 {100, true, 15.0f},    // 350: B towards C
                 {50, true, 20.0f},     // 400: C
                 {50, false, 20.0f},    // 450: past the last transition
                 {1000, false, 20.0f}});
}

TEST_F(ChannelTest, NoTargetsOrOneTargetNeverChange) {
  MorphChannel none("Viseme");
  play(none, {{10, false, kEmpty}, {1000, false, kEmpty}});
  MorphChannel one("Viseme");
  one.addTarget(target(A, "A", 0, 100));
  play(one, {{1, false, kEmpty}, {50, false, kEmpty}, {500, false, kEmpty}});
}

TEST_F(ChannelTest, ZeroStepChangesNothingNotEvenTheClock) {
  MorphChannel channel("Viseme");
  channel.addTarget(target(A, "A", 0, 100));
  channel.addTarget(target(B, "B", 100, 200));
  channel.rewind();
  play(channel, {{30, true, 3.0f * 0.3f * 0.3f * 10.0f - 2.0f * 0.3f * 0.3f * 0.3f * 10.0f}});
  EXPECT_FALSE(channel.update(0));
  EXPECT_EQ(channel.getElapsed(), 30u);
  EXPECT_NE(channel.getPending(), nullptr);
}

TEST_F(ChannelTest, ATargetOfNoLengthShowsItsPose) {
  MorphChannel channel("Viseme");
  channel.addTarget(target(A, "A", 100, 100));
  channel.addTarget(target(B, "B", 100, 200));
  channel.rewind();
  play(channel, {{100, true, 0.0f}, {1, false, 10.0f}});
}

TEST_F(ChannelTest, OnlyTheFirstAdditionRewinds) {
  MorphChannel channel("Viseme");
  channel.update(30);
  EXPECT_EQ(channel.getElapsed(), 30u);
  channel.addTarget(target(A, "A", 0, 100));
  EXPECT_EQ(channel.getElapsed(), 0u);
  EXPECT_EQ(channel.getCurrent()->name, "A");
  EXPECT_EQ(channel.getNext(), nullptr);
  channel.update(40);
  channel.addTarget(target(B, "B", 100, 200));
  EXPECT_EQ(channel.getElapsed(), 40u);
  // The cursor was at the list end and stays there until a rewind.
  EXPECT_EQ(channel.getNext(), nullptr);
  channel.rewind();
  EXPECT_EQ(channel.getNext()->name, "B");
  EXPECT_EQ(channel.getElapsed(), 0u);
}

TEST_F(ChannelTest, RewindReplaysAndReleasesTheOutput) {
  MorphChannel channel("Viseme");
  channel.addTarget(target(A, "A", 0, 100));
  channel.addTarget(target(B, "B", 100, 200));
  channel.rewind();
  play(channel, {{50, true, 5.0f}});
  EXPECT_EQ(meshCount(), baseline + 1);  // the output's own mesh
  channel.rewind();
  EXPECT_TRUE(channel.getOutput().getDrawables().empty());
  EXPECT_EQ(meshCount(), baseline);
  play(channel, {{50, true, 5.0f}, {60, false, 10.0f}});
  EXPECT_EQ(meshCount(), baseline + 1);
}

TEST_F(ChannelTest, PreparationFitsTheWeight) {
  MorphChannel channel("Expression");
  channel.addTarget(target(B, "Rest", 0, 100, 0.3f));     // "Rest" keeps its pose
  channel.addTarget(target(C, "Smile", 100, 200, 1.0f));  // weight 1 keeps sharing
  channel.addTarget(target(C, "Smile", 200, 300, 0.5f));  // 0.5 between Rest and C
  channel.addTarget(target(C, "Smile", 300, 400, 0.6f));  // 0.648 of the way
  channel.addTarget(target(Entity(), "Smile", 400, 500, 1.0f));  // no pose: the keyframe's copy
  channel.addTarget(target(Entity(), "Smile", 500, 600, 0.5f));  // no pose, 0.5: from the keyframe
  channel.addTarget(target(C, "Frown", 600, 700, 0.5f));  // no such keyframe: unchanged
  channel.addTarget(target(C, "x", 700, 800, std::nanf("")));  // not a number counts as 1
  // Only the copy is made as the targets are added.
  EXPECT_EQ(meshCount(), baseline + 1);

  std::vector<const MorphTarget*> t;
  for (const auto& p : channel.getTargets()) t.push_back(p.get());
  auto pose = [&](std::size_t i) -> const Entity& { return channel.poseOf(*t[i]); };
  EXPECT_EQ(pose(0).getDrawables()[0], B.getDrawables()[0]);
  EXPECT_EQ(pose(1).getDrawables()[0], C.getDrawables()[0]);
  EXPECT_TRUE(pose(2).getDrawables()[0]->ownsMesh());
  EXPECT_NEAR(deformedAt(pose(2)).x, 10.0f, 1e-5f);
  EXPECT_NEAR(deformedAt(pose(3)).x, 20.0f * 0.648f, 1e-4f);
  EXPECT_TRUE(pose(4).getDrawables()[0]->ownsMesh());
  EXPECT_NEAR(deformedAt(pose(4)).x, 10.0f, 1e-6f);
  EXPECT_NEAR(deformedAt(pose(5)).x, 5.0f, 1e-5f);
  EXPECT_EQ(pose(6).getDrawables()[0], C.getDrawables()[0]);
  EXPECT_EQ(pose(7).getDrawables()[0], C.getDrawables()[0]);
  EXPECT_EQ(meshCount(), baseline + 4);
  EXPECT_EQ(channel.getPreparedCount(), 3u);
  channel.clear();
  EXPECT_EQ(meshCount(), baseline);
  EXPECT_NE(MeshManager::getInstance()->getMesh("C"), nullptr);
}

TEST_F(ChannelTest, OneDeepCopyBehindSeveralTargetsIsReleasedOnceNoTargetHoldsIt) {
  for (float weight : {1.0f, 0.5f}) {
    SCOPED_TRACE(weight);
    MorphChannel channel("Expression");
    {
      // As a script reader hands one copy of the keyframe to three targets.
      Entity pose;
      pose.copyFrom(controller().getKeyframe("Smile"), true);
      Entity rest;
      rest.copyFrom(controller().getKeyframe("Rest"), true);
      std::vector<std::unique_ptr<MorphTarget>> targets;
      targets.push_back(target(pose, "Smile", 0, 100, weight));
      targets.push_back(target(pose, "Smile", 100, 200, weight));
      targets.push_back(target(pose, "Smile", 200, 300, weight));
      targets.push_back(target(rest, "Rest", 300, 400));
      channel.addTargets(std::move(targets));
    }
    // Every target's pose is still there to play.
    for (const auto& t : channel.getTargets())
      EXPECT_TRUE(unregisteredMeshes(t->entity.getDrawables()).empty()) << t->name;
    play(channel, {{50, true, weight == 1.0f ? 10.0f : 5.0f}, {250, true, 0.0f}, {1, false, 0.0f}});
    channel.clear();
    EXPECT_EQ(meshCount(), baseline);
  }
}

TEST_F(ChannelTest, ACopyHandedOverStaysUntilClear) {
  auto deepCopy = [](const std::string& alias) {
    Entity copy;
    copy.copyFrom(MorphController::getInstance()->getKeyframe(alias), true);
    return copy;
  };
  MorphChannel channel("Expression");
  {
    const Entity held = deepCopy("Smile");
    channel.addTarget(target(held, "Smile", 0, 100, 0.5f));
    EXPECT_EQ(meshCount(), baseline + 1);  // the copy; its pose is prepared when played
    channel.poseOf(*channel.getTargets().back());
    EXPECT_EQ(meshCount(), baseline + 2);
  }
  // The target still holds the copy its pose is prepared from.
  EXPECT_EQ(meshCount(), baseline + 2);
  channel.addTarget(target(deepCopy("Smile"), "Smile", 100, 200, 0.5f));
  EXPECT_EQ(meshCount(), baseline + 3);
  channel.clear();
  EXPECT_EQ(meshCount(), baseline);
}

TEST_F(ChannelTest, TargetsOfOnePoseAndWeightShareTheirPreparedPose) {
  MorphChannel channel("Viseme");
  const Entity& smile = controller().getKeyframe("Smile");
  channel.addTarget(target(smile, "Smile", 0, 100, 0.5f));
  channel.addTarget(target(smile, "Smile", 100, 200, 0.5f));
  channel.addTarget(target(smile, "Smile", 200, 300, 0.6f));
  const auto& t = channel.getTargets();
  for (const auto& each : t) channel.poseOf(*each);
  EXPECT_EQ(meshCount(), baseline + 2);  // one pose at 0.5, one at 0.6
  EXPECT_EQ(channel.poseOf(*t.front()).getDrawables()[0], channel.poseOf(**std::next(t.begin())).getDrawables()[0]);
  EXPECT_NEAR(deformedAt(channel.poseOf(*t.back())).x, 10.0f * 0.648f, 1e-4f);

  // A copy of the same content is another pose: it is prepared from its own
  // vertices, wherever it was made.
  auto copyOfSmile = [&] {
    Entity copy;
    copy.copyFrom(smile, true);
    return copy;
  };
  channel.addTarget(target(copyOfSmile(), "Smile", 300, 400, 0.5f));
  Entity moved = copyOfSmile();
  meshOf(moved)->setDeformedVertices({{30.0f, 0.0f, 0.0f}});
  channel.addTarget(target(moved, "Smile", 400, 500, 0.5f));
  EXPECT_NEAR(deformedAt(channel.poseOf(*t.back())).x, 15.0f, 1e-4f);
  EXPECT_NEAR(deformedAt(channel.poseOf(**std::prev(t.end(), 2))).x, 5.0f, 1e-4f);
  EXPECT_EQ(meshCount(), baseline + 6);  // two copies and their poses
  channel.clear();
  moved.release(true);
  EXPECT_EQ(meshCount(), baseline);
}

TEST_F(ChannelTest, DumpTexts) {
  MorphChannel channel("Viseme");
  channel.addTarget(target(A, "A", 0, 100));
  channel.addTarget(target(B, "B", 100, 200));
  channel.rewind();
  EXPECT_EQ(stderrOf([&] { channel.dump(); }),
            "Channel Name: Viseme\n\tA start: 0\tend: 100\n\tB start: 100\tend: 200\n\tcurrent: A next: B\n");
  channel.update(150);
  channel.update(60);
  EXPECT_EQ(stderrOf([&] { channel.dump(); }),
            "Channel Name: Viseme\n\tA start: 0\tend: 100\n\tB start: 100\tend: 200\n\tcurrent: B\n");
  channel.clear();
  EXPECT_EQ(stderrOf([&] { channel.dump(); }), "Channel Name: Viseme\n\n");
  EXPECT_EQ(channel.getElapsed(), 0u);
}

TEST_F(ChannelTest, PreparedPosesAreMadeWhenPlayedAndBounded) {
  // Targets at three times as many weights as a channel keeps poses for.
  constexpr std::size_t kTargets = 3 * MorphChannel::kMaxPreparedPoses;
  auto fill = [&](MorphChannel& channel) {
    for (std::size_t i = 0; i < kTargets; ++i)
      channel.addTarget(target(controller().getKeyframe("Smile"), "Smile", std::uint32_t(i * 100),
                               std::uint32_t(i * 100 + 100), float(i + 1) / float(kTargets + 1)));
  };
  MorphChannel channel("Expression");
  fill(channel);
  // Adding makes nothing.
  EXPECT_EQ(meshCount(), baseline);
  // Played in frames: the output goes through every pose, and the channel
  // never holds more than it keeps.
  std::vector<float> first;
  std::size_t most = 0;
  channel.rewind();
  for (int t = 0; t < int(kTargets) * 100; t += 30) {
    channel.update(30);
    first.push_back(deformedAt(channel.getOutput()).x);
    most = std::max(most, meshCount() - baseline);
  }
  EXPECT_LE(most, MorphChannel::kMaxPreparedPoses + 1);
  // At 330 ms: 30% of the way from the pose of the fourth target to the fifth's.
  const float fourth = 10.0f * Grael::smoothstep(4.0f / float(kTargets + 1));
  const float fifth = 10.0f * Grael::smoothstep(5.0f / float(kTargets + 1));
  EXPECT_NEAR(first[10], fourth + (fifth - fourth) * Grael::smoothstep(0.3f), 1e-4f);
  // Poses let go of are made again alike.
  std::vector<float> again;
  channel.rewind();
  for (int t = 0; t < int(kTargets) * 100; t += 30) {
    channel.update(30);
    again.push_back(deformedAt(channel.getOutput()).x);
  }
  EXPECT_EQ(first, again);
  channel.clear();
  EXPECT_EQ(meshCount(), baseline);
}
