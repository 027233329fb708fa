// Poses that do not match the rest pose (fewer drawables, vertices or normals,
// or a mesh that is not registered) are skipped with a line on the error
// stream and never read or written past their ends. Run under the address
// sanitizer this also shows no access out of bounds.

#include "face/Blender.h"
#include "face/FaceChannels.h"
#include "face/MorphTarget.h"

#include "KeyframeFixture.h"

#include <gmock/gmock.h>

using namespace keyframetest;
using Grael::blendEntities;
using Grael::MorphTarget;
using ::testing::HasSubstr;

namespace {

class MismatchTest : public KeyframeTest {
 protected:
  // rest: two drawables of three vertices with normals; short poses built on
  // "two" (two vertices), "bare" (three vertices, no normals) and "one" (a
  // single drawable).
  void SetUp() override {
    KeyframeTest::SetUp();
    const std::vector<Vector3> three = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const std::vector<Vector3> up(3, Vector3(0, 0, 1));
    addMesh("r0", three, up);
    addMesh("r1", three, up);
    addMesh("k0", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, up);
    addMesh("two", {{0, 1, 0}, {1, 1, 0}}, {{0, 0, 1}, {0, 0, 1}});
    addMesh("bare", {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
    rest = makePose({"r0", "r1"}, {"LeftEye", "None"});
    fewerDrawables = makePose({"k0"});
    fewerVertices = makePose({"k0", "two"});
    fewerNormals = makePose({"k0", "bare"});
    unregistered = makePose({"k0", "gone"});
  }

  Entity rest, fewerDrawables, fewerVertices, fewerNormals, unregistered;
};

}  // namespace

TEST_F(MismatchTest, BlendSkipsWhatDoesNotMatch) {
  struct Case {
    const char* name;
    Entity* b;
    const char* line;
  };
  const Case cases[] = {
      {"fewer drawables", &fewerDrawables, "blendEntities: the pose blended towards has 1 drawables, 2 needed; skipped"},
      {"fewer vertices", &fewerVertices, "blendMeshes: mesh two has 2 deformed vertices, 3 needed; skipped"},
      {"fewer normals", &fewerNormals, "blendMeshes: mesh bare has 0 normals, 3 needed; skipped"},
      {"unregistered", &unregistered, "blendMeshes: mesh gone is not registered; skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity out;
    const std::string err = stderrOf([&] { blendEntities(rest, *c.b, out, 0.5f); });
    EXPECT_THAT(err, HasSubstr(c.line));
    // The matching first drawable is blended, the other keeps rest's shape.
    EXPECT_EQ(deformedAt(out, 0, 2), Vector3(2, 0.5f, 0));
    EXPECT_EQ(deformedAt(out, 1, 2), Vector3(2, 0, 0));
    // The other way round (the short pose first) reads nothing past its ends.
    Entity back;
    stderrOf([&] { blendEntities(*c.b, rest, back, 0.5f); });
    out.release(true);
    back.release(true);
  }
}

TEST_F(MismatchTest, ChannelsPrepareAndPlayShortKeyframes) {
  // A keyframe one of whose files failed has fewer drawables than "Rest".
  controller().addKeyframe("Rest", "Viseme", rest);
  controller().addKeyframe("AA", "Viseme", fewerDrawables);
  controller().addKeyframe("OO", "Viseme", fewerVertices);
  controller().addKeyframe("EE", "Viseme", fewerNormals);
  controller().resetChannels();
  controller().ensureChannel("Viseme");
  std::vector<std::unique_ptr<MorphTarget>> targets;
  std::uint32_t t = 0;
  for (const char* alias : {"AA", "OO", "Rest", "EE", "AA", "Rest"}) {
    targets.push_back(std::make_unique<MorphTarget>(controller().getKeyframe(alias), alias, t, t + 100, 0.6f));
    t += 100;
  }
  const std::string err = stderrOf([&] {
    controller().addTargets(std::move(targets), "Viseme");
    for (int k = 0; k < 60; ++k) controller().update(10);
  });
  EXPECT_THAT(err, HasSubstr("blendEntities: the pose blended towards has 1 drawables, 2 needed; skipped"));
  EXPECT_THAT(err, HasSubstr("blendMeshes: mesh two has 2 deformed vertices, 3 needed; skipped"));
  EXPECT_THAT(err, HasSubstr("blendMeshes: mesh bare has 0 normals, 3 needed; skipped"));
  EXPECT_TRUE(unregisteredMeshes(controller().getResult().getDrawables()).empty());
}

TEST_F(MismatchTest, EyeChannelSkipsShortMeshes) {
  Mirel::EyeChannel blink("BlinkEyes");
  struct Case {
    const char* name;
    Entity* output;
    const char* line;
  };
  const Case cases[] = {
      {"fewer drawables", &fewerDrawables, "EyeChannel: channel BlinkEyes has 1 drawables, 2 needed; skipped"},
      {"fewer vertices", &fewerVertices, "has 2 deformed vertices, 3 needed; skipped"},
      {"fewer normals", &fewerNormals, "has 0 normals, 3 needed; skipped"},
      {"unregistered", &unregistered, "EyeChannel: mesh gone is not registered; skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entity out;
    out.copyFrom(rest, true);
    blink.getOutput().release(true);
    if (c.output == &unregistered) {
      blink.getOutput() = unregistered;
    } else {
      blink.getOutput().copyFrom(*c.output, true);
    }
    const std::string err = stderrOf([&] { EXPECT_TRUE(blink.applyTo(out, rest)); });
    EXPECT_THAT(err, HasSubstr(c.line));
    EXPECT_EQ(deformedAt(out, 0, 2), Vector3(2, 1, 0));  // the first drawable matches
    out.release(true);
  }
  // The face written into has fewer normals than vertices.
  Entity bareOut = makePose({"bare", "bare"});
  blink.getOutput().release(true);
  blink.getOutput().copyFrom(rest, true);
  EXPECT_THAT(stderrOf([&] { blink.applyTo(bareOut, rest); }), HasSubstr("mesh bare has 0 normals, 3 needed"));
  blink.getOutput().release(true);
}

TEST_F(MismatchTest, BlenderSkipsShortPoses) {
  Blender blender;
  Blender::PoseMap visemes;
  visemes["AA"] = fewerDrawables;
  visemes["OO"] = fewerVertices;
  const std::string learnt = stderrOf([&] { blender.computePriority(visemes, rest); });
  EXPECT_THAT(learnt, HasSubstr("Blender: a viseme pose has 1 drawables, 2 needed; skipped"));
  EXPECT_THAT(learnt, HasSubstr("Blender: mesh two has 2 vertices, 3 needed; skipped"));
  ASSERT_EQ(blender.getMask().getDrawables().size(), 2u);

  Entity face;
  face.copyFrom(rest, true);
  for (Entity* expression : {&fewerDrawables, &fewerVertices, &unregistered}) {
    const std::string err = stderrOf([&] { EXPECT_TRUE(blender.blend(face, *expression)); });
    EXPECT_THAT(err, HasSubstr("; skipped"));
  }
  // A face with more drawables than the rest pose.
  Entity wide = makePose({"r0", "r1", "k0"});
  EXPECT_THAT(stderrOf([&] { blender.blend(wide, rest); }),
              HasSubstr("Blender: the rest pose has 2 drawables, 3 needed; skipped"));
  face.release(true);
}

TEST_F(MismatchTest, ResultWithoutRegisteredMeshesIsNotWrittenThrough) {
  controller().addKeyframe("Rest", "Viseme", rest);
  controller().resetChannels();
  // Someone removed a mesh the result names.
  MeshManager::getInstance()->removeMesh(controller().getResult().getDrawables()[1]->getMeshName());
  Grael::MorphChannel channel("Viseme");
  channel.getOutput().copyFrom(fewerVertices, true);
  EXPECT_THAT(stderrOf([&] { channel.applyTo(controller().getResult(), rest); }),
              HasSubstr("copyPoseInto: mesh r1clone1 is not registered; skipped"));
}
