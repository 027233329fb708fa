// The morph controller: keyframe store, channel list, result pose and the
// fate of targets given to a channel that is not listed.

#include "face/MorphController.h"

#include "KeyframeFixture.h"

using namespace keyframetest;
using Grael::MorphChannel;
using Grael::MorphTarget;

namespace {

// Adds nothing to KeyframeTest, so each case starts from the fixture's fresh controller and mesh
// manager.
class ControllerTest : public KeyframeTest {};

// Wraps a pose in a target over the interval from start to end; the weight defaults to 1, so these
// targets blend straight to their poses.
std::unique_ptr<MorphTarget> target(const Entity& pose, const std::string& name, std::uint32_t start,
                                    std::uint32_t end, float weight = 1.0f) {
  return std::make_unique<MorphTarget>(pose, name, start, end, weight);
}

}  // namespace

// The same alias is stored under two categories, and a lookup returns the Expression pose even
// though the Viseme one was added first; a second add under the same category and alias is
// ignored.
TEST_F(ControllerTest, KeyframesAreFoundByAliasInCategoryOrder) {
  const Entity expression = pointPose("e", 1);
  const Entity viseme = pointPose("v", 2);
  controller().addKeyframe("SmileClosed", "Viseme", viseme);
  controller().addKeyframe("SmileClosed", "Expression", expression);
  controller().addKeyframe("SmileClosed", "Expression", pointPose("second", 3));  // first one stays
  EXPECT_EQ(controller().getKeyframe("SmileClosed").getDrawables()[0], expression.getDrawables()[0]);

  // A miss returns one shared empty Entity, so two different unknown aliases give the same
  // address.
  const Entity& missing = controller().getKeyframe("Nothing");
  EXPECT_TRUE(missing.getDrawables().empty());
  EXPECT_EQ(&controller().getKeyframe("Other"), &missing);

  controller().removeKeyframe("SmileClosed");
  EXPECT_TRUE(controller().getKeyframe("SmileClosed").getDrawables().empty());
  EXPECT_EQ(controller().getKeyframes().size(), 2u);
  controller().clearKeyframes();
  EXPECT_TRUE(controller().getKeyframes().empty());
  // Clearing the store forgets the keyframes but leaves their meshes registered.
  EXPECT_NE(MeshManager::getInstance()->getMesh("e"), nullptr);
}

// addChannel ignores a second channel of a listed name, and ensureChannel creates a channel only
// when none exists, so the list keeps insertion order: Expression at index 0, Viseme at index 1.
TEST_F(ControllerTest, ChannelsAreListedOncePerName) {
  auto first = std::make_shared<MorphChannel>("Expression");
  controller().addChannel(first);
  controller().addChannel(std::make_shared<MorphChannel>("Expression"));
  controller().ensureChannel("Viseme");
  controller().ensureChannel("Expression");
  ASSERT_EQ(controller().getChannels().size(), 2u);
  EXPECT_EQ(controller().findChannel("Expression"), first);
  EXPECT_EQ(controller().getChannels()[1]->getName(), "Viseme");
  EXPECT_EQ(controller().findChannel("Head"), nullptr);
}

// resetChannels makes the result a deep copy of the Rest keyframe with a mesh of its own, and
// update writes channel outputs into that mesh rather than swapping drawables.
TEST_F(ControllerTest, UpdateStepsChannelsIntoAResultOfItsOwn) {
  controller().addKeyframe("Rest", "Viseme", pointPose("rest", 0));
  const Entity a = pointPose("a", 10);
  const Entity b = pointPose("b", 20);
  controller().resetChannels();
  const DrawableList resultDrawables = controller().getResult().getDrawables();
  ASSERT_EQ(resultDrawables.size(), 1u);
  EXPECT_TRUE(resultDrawables[0]->ownsMesh());
  EXPECT_EQ(deformedAt(controller().getResult()).x, 0.0f);

  controller().ensureChannel("Viseme");
  controller().addTarget(target(a, "a", 0, 100), "Viseme");
  controller().addTarget(target(b, "b", 100, 200), "Viseme");
  controller().rewindChannels();

  // A zero step leaves both the clock and the result untouched.
  controller().update(0);  // nothing at all
  EXPECT_EQ(controller().findChannel("Viseme")->getElapsed(), 0u);
  EXPECT_EQ(deformedAt(controller().getResult()).x, 0.0f);

  // At 50 ms the channel is halfway from a (x = 10) to b (x = 20), and smoothstep(0.5) is 0.5, so
  // x = 10 + 10 * 0.5 = 15.
  controller().update(50);
  EXPECT_NEAR(deformedAt(controller().getResult()).x, 15.0f, 1e-5f);
  // The result keeps its own drawables and meshes; it never names the channel's.
  EXPECT_EQ(controller().getResult().getDrawables(), resultDrawables);
  const std::string channelMesh = controller().findChannel("Viseme")->getOutput().getDrawables()[0]->getMeshName();
  EXPECT_NE(resultDrawables[0]->getMeshName(), channelMesh);

  // Rewinding frees the channel's output mesh, but the result still holds the last values written
  // into it.
  controller().rewindChannels();  // the channel's output meshes go
  EXPECT_EQ(MeshManager::getInstance()->getMesh(channelMesh), nullptr);
  EXPECT_TRUE(unregisteredMeshes(controller().getResult().getDrawables()).empty());
  EXPECT_NEAR(deformedAt(controller().getResult()).x, 15.0f, 1e-5f);
}

// Resetting empties the channel list and also clears the targets of a channel still held
// elsewhere.
TEST_F(ControllerTest, ResetClearsEveryChannelAndRebuildsTheResultFromRest) {
  controller().addKeyframe("Rest", "Viseme", pointPose("rest", 0));
  controller().resetChannels();
  controller().ensureChannel("Viseme");
  controller().addTarget(target(pointPose("a", 1), "a", 0, 100), "Viseme");
  auto kept = controller().findChannel("Viseme");
  const std::size_t before = meshCount();
  controller().resetChannels();
  EXPECT_TRUE(controller().getChannels().empty());
  EXPECT_TRUE(kept->getTargets().empty());
  EXPECT_EQ(meshCount(), before);  // one result mesh replaced by another
  EXPECT_EQ(deformedAt(controller().getResult()).x, 0.0f);

  // With no Rest keyframe the reset leaves the result empty, so its one mesh is gone and the count
  // drops by one.
  controller().clearKeyframes();
  controller().resetChannels();
  EXPECT_TRUE(controller().getResult().getDrawables().empty());
  EXPECT_EQ(meshCount(), before - 1);
}

// No channel is listed under Expression, so the target is discarded; the count returning to its
// earlier value after release(false) shows that the copy's mesh went with the target.
TEST_F(ControllerTest, TargetsForAMissingChannelAreFreedWithTheirMeshes) {
  controller().addKeyframe("Smile", "Expression", pointPose("smile", 1));
  const std::size_t before = meshCount();
  Entity copy;
  copy.copyFrom(controller().getKeyframe("Smile"), true);
  controller().addTarget(target(copy, "Smile", 0, 100), "Expression");
  copy.release(false);
  EXPECT_EQ(meshCount(), before);

  // Two discarded targets share one deep copy, and its mesh is freed once, leaving the count
  // unchanged.
  std::vector<std::unique_ptr<MorphTarget>> targets;
  Entity shared;
  shared.copyFrom(controller().getKeyframe("Smile"), true);
  targets.push_back(target(shared, "Smile", 0, 100));
  targets.push_back(target(shared, "Smile", 100, 200));
  shared.release(false);
  controller().addTargets(std::move(targets), "Expression");
  EXPECT_EQ(meshCount(), before);
}

// Without a Viseme category no mask is learnt, and blend fails with the message below.
TEST_F(ControllerTest, PrioritiesNeedAVisemeCategory) {
  controller().addKeyframe("Rest", "Expression", pointPose("rest", 0));
  controller().computeBlendPriorities();
  EXPECT_TRUE(controller().getBlender().getMask().getDrawables().empty());
  Entity face = controller().getKeyframe("Rest");
  Entity expression = pointPose("smile", 1);
  EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(controller().getBlender().blend(face, expression)); }),
            "Blender priorities are not ready for process!\n");

  // A face with visemes gets a mask; a later face without them keeps it.
  controller().addKeyframe("Rest", "Viseme", pointPose("vrest", 0));
  controller().addKeyframe("AA", "Viseme", pointPose("aa", 1));
  // One viseme pose of one drawable gives a mask of one drawable, which survives a later
  // computation over a face without visemes.
  controller().computeBlendPriorities();
  const DrawableList mask = controller().getBlender().getMask().getDrawables();
  EXPECT_EQ(mask.size(), 1u);
  const std::size_t meshes = meshCount();
  controller().clearKeyframes();
  controller().addKeyframe("Rest", "Expression", pointPose("rest2", 0));
  controller().computeBlendPriorities();
  EXPECT_EQ(controller().getBlender().getMask().getDrawables(), mask);
  EXPECT_EQ(meshCount(), meshes + 1);  // rest2 only: the accumulator was released
}

// release drops the singleton, so the next controller() call builds a new one whose head starts at
// the identity rotation.
TEST_F(ControllerTest, ReleaseStartsAFreshControllerWithAnIdentityHead) {
  Grael::Quaternion q;
  q.fromEulerDegrees(30, 0, 0);
  controller().getHeadTransform().rotate(q);
  EXPECT_NE(controller().getHeadTransform().getRotation(), Grael::Quaternion());
  MorphController::release();
  EXPECT_EQ(controller().getHeadTransform().getRotation(), Grael::Quaternion());
}
