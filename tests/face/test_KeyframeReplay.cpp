// A keyframe script built by hand as the script reader builds it (viseme,
// expression, eye, blink and head channels over a small face), played and
// replayed: the mesh manager must not grow with frames, replays or scripts,
// and the render list must never name a removed mesh.

#include "engine/Renderer.h"
#include "face/FDP.h"
#include "face/FaceChannels.h"

#include "KeyframeFixture.h"
#include "support/GLTestContext.h"

using namespace keyframetest;
using Grael::MorphTarget;

namespace {

class ReplayTest : public KeyframeTest {
 protected:
  void SetUp() override {
    KeyframeTest::SetUp();
    // Keyframes of a face of three drawables: skin (a square), two eyeballs.
    addKeyframe("Rest", "Viseme", 0.0f, 0.0f);
    addKeyframe("AA", "Viseme", 0.5f, 0.0f);
    addKeyframe("OO", "Viseme", -0.3f, 0.0f);
    addKeyframe("Smile", "Expression", 0.2f, 0.0f);
    addKeyframe("LookLeft", "Eyes", 0.0f, 0.4f);
    addKeyframe("BlinkEyes", "Eyes", 0.0f, -0.6f);
    controller().setFDP(std::make_shared<Mirel::FDP>());
    controller().computeBlendPriorities();
    head = std::make_shared<Mirel::HeadChannel>("Head");
  }

  void TearDown() override {
    head.reset();
    KeyframeTest::TearDown();
  }

  // Registers the pose's meshes: the skin's top edge moved by `mouth` in y,
  // the eyeballs moved by `eyes` in x.
  void addKeyframe(const std::string& alias, const std::string& category, float mouth, float eyes) {
    auto* skin = addMesh(alias + "_skin", {{-1, -1, 0}, {1, -1, 0}, {1, 1 + mouth, 0}, {-1, 1 + mouth, 0}});
    skin->setFaces({{0, 1, 2, 3}});
    skin->computeNormals();
    for (const char* side : {"L", "R"}) {
      auto* eye = addMesh(alias + "_eye" + side, {{eyes, 0, 1}, {eyes + 0.1f, 0, 1}, {eyes, 0.1f, 1}});
      eye->setFaces({{0, 1, 2}});
      eye->computeNormals();
    }
    controller().addKeyframe(alias, category,
                             makePose({alias + "_skin", alias + "_eyeL", alias + "_eyeR"},
                                      {"None", "LeftEye", "RightEye"}));
  }

  static Entity deepCopy(const std::string& alias) {
    Entity copy;
    copy.copyFrom(controller().getKeyframe(alias), true);
    return copy;
  }

  static std::unique_ptr<MorphTarget> target(const Entity& pose, const std::string& name, std::uint32_t start,
                                             std::uint32_t end, float weight) {
    return std::make_unique<MorphTarget>(pose, name, start, end, weight);
  }

  struct Span {
    std::string name;  // "Rest" or the channel's keyframe
    std::uint32_t start;
    std::uint32_t end;
    float weight;
  };

  // Adds the channel with targets over one deep copy of the keyframe and one
  // of "Rest".
  static void addPoseChannel(const std::shared_ptr<Grael::MorphChannel>& channel, const std::string& alias,
                             const std::vector<Span>& spans) {
    const Entity pose = deepCopy(alias);
    const Entity rest = deepCopy("Rest");
    std::vector<std::unique_ptr<MorphTarget>> targets;
    for (const Span& s : spans)
      targets.push_back(target(s.name == "Rest" ? rest : pose, s.name, s.start, s.end, s.weight));
    controller().addChannel(channel);
    controller().addTargets(std::move(targets), channel->getName());
  }

  // One script: visemes at 0.6, an expression at 0.5 and eyes at full intensity
  // (each from one deep copy behind several targets), blinks and a head
  // gesture with a hold.
  void buildScript() {
    controller().resetChannels();
    controller().ensureChannel("Viseme");
    std::uint32_t t = 0;
    for (const char* alias : {"AA", "Rest", "OO", "AA", "Rest", "Rest", "OO", "Rest"}) {
      controller().addTarget(target(controller().getKeyframe(alias), alias, t, t + 250, 0.6f), "Viseme");
      t += 250;
    }
    addPoseChannel(std::make_shared<Mirel::ExpressionChannel>("Expression"), "Smile",
                   {{"Smile", 200, 600, 0.5f},
                    {"Smile", 600, 1400, 0.5f},
                    {"Smile", 1400, 1600, 0.5f},
                    {"Rest", 1600, 1800, 1.0f}});
    addPoseChannel(std::make_shared<Mirel::EyeChannel>("Eyes"), "LookLeft",
                   {{"Rest", 100, 150, 1.0f},
                    {"LookLeft", 150, 200, 1.0f},
                    {"LookLeft", 200, 900, 1.0f},
                    {"LookLeft", 900, 950, 1.0f},
                    {"Rest", 950, 1000, 1.0f}});
    std::vector<Span> blinks;
    for (std::uint32_t b = 300; b < 2000; b += 500) {
      blinks.push_back({"Rest", b, b + 50, 1.0f});
      blinks.push_back({"BlinkEyes", b + 50, b + 200, 1.0f});
      blinks.push_back({"Rest", b + 200, b + 250, 1.0f});
    }
    addPoseChannel(std::make_shared<Mirel::EyeChannel>("BlinkEyes"), "BlinkEyes", blinks);
    head->addPointing(400, 1200, 10, 5, 0, 1);
    head->addHoldInterval(1500, 1700);
    controller().addChannel(head);
    controller().rewindChannels();
    scene = RenderList();
    scene.addDrawables(controller().getResult().getDrawables());
  }

  // 1000 frames of 10 ms: the script and a stretch after its end.
  void replay() {
    controller().rewindChannels();
    for (int frame = 0; frame < 1000; ++frame) {
      controller().update(10);
      if (frame % 100 == 0) {
        ASSERT_TRUE(unregisteredMeshes(scene.getDrawables()).empty()) << frame;
      }
    }
    EXPECT_TRUE(unregisteredMeshes(scene.getDrawables()).empty());
  }

  std::shared_ptr<Mirel::HeadChannel> head;
  RenderList scene;
};

}  // namespace

TEST_F(ReplayTest, FramesReplaysAndScriptsKeepTheMeshCount) {
  buildScript();
  ASSERT_EQ(controller().getChannels().size(), 5u);
  replay();
  const std::size_t afterFirst = meshCount();
  for (int again = 0; again < 2; ++again) {
    replay();
    EXPECT_EQ(meshCount(), afterFirst) << "replay " << again + 2;
  }
  // The next script replaces every channel and its meshes.
  buildScript();
  replay();
  EXPECT_EQ(meshCount(), afterFirst);
  replay();
  EXPECT_EQ(meshCount(), afterFirst);

  // Resetting drops every script mesh: the keyframes, the mask and the result remain.
  controller().resetChannels();
  const std::size_t keyframes = 6 * 3;
  EXPECT_EQ(meshCount(), keyframes + 3 + 3);
}

TEST_F(ReplayTest, ThePlayedFaceShowsEveryChannel) {
  buildScript();
  controller().rewindChannels();
  for (int frame = 0; frame < 25; ++frame) controller().update(5);  // 125 ms
  const Entity& result = controller().getResult();
  // Halfway from viseme AA (prepared at 0.648 of its 0.5 lift) back to rest.
  EXPECT_NEAR(deformedAt(result, 0, 2).y, 1.0f + 0.5f * 0.648f * 0.5f, 1e-5f);
  // The eyes halfway into looking left, written over the viseme's eyeballs.
  EXPECT_NEAR(deformedAt(result, 1, 0).x, 0.2f, 1e-5f);
  EXPECT_NEAR(deformedAt(result, 2, 0).x, 0.2f, 1e-5f);
  // The idle sway has turned the head.
  EXPECT_NE(controller().getHeadTransform().getRotation(), Grael::Quaternion());
}

TEST_F(ReplayTest, TheDrawnFaceFollowsTheAnimation) {
  testsupport::GLTestContext::instance().makeCurrent();
  testsupport::GLTestContext::instance().resetState();
  buildScript();
  auto renderer = std::make_shared<Grael::RendererGL>();
  scene.setRenderer(renderer);
  scene.getTransform().setScale(Vector3(0.5f, 0.5f, 0.5f));
  scene.getTransform().updateLocal();
  // Rows of the buffer: the rest pose's top edge lies at y = 0.5 (row 48), the
  // lifted edge of the viseme at 0.58 (row 50).
  auto drawnAt = [&](int row) {
    glClear(GL_COLOR_BUFFER_BIT);
    scene.render();
    glFinish();
    return testsupport::readPixel(testsupport::GLTestContext::kWidth / 2, row)[0];
  };
  EXPECT_EQ(drawnAt(49), 0);
  EXPECT_EQ(drawnAt(40), 255);
  for (int frame = 0; frame < 25; ++frame) controller().update(5);
  EXPECT_EQ(drawnAt(49), 255);
  EXPECT_EQ(drawnAt(52), 0);
  // After a replay the list still draws the result's own meshes.
  replay();
  controller().rewindChannels();
  for (int frame = 0; frame < 25; ++frame) controller().update(5);
  EXPECT_EQ(drawnAt(49), 255);
  scene = RenderList();
}
