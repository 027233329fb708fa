// The sample face loaded through the face base object as the player loads it
// (from its mesh files and from its batch), then posed by FAP frames and by a
// keyframe script and drawn. With PARLEX_SHOTS set the pictures are kept.

#include <gtest/gtest.h>

#include <sstream>

#include "SampleFace.h"
#include "engine/TextureManager.h"
#include "face/FAPFile.h"
#include "face/FDP.h"
#include "face/FaceBase.h"
#include "face/MorphController.h"
#include "support/GLTestContext.h"
#include "support/TestSupport.h"

namespace {

using namespace sampleface;

constexpr int kSize = 320;

class SampleFaceBase : public testsupport::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    clearEngine();
    Grael::MorphController::release();
    face = std::make_unique<Mirel::FaceBase>();
  }
  void TearDown() override {
    face.reset();
    clearEngine();
    Grael::MorphController::release();
  }

  // Loads the face from a folder of the tree; what it wrote to the error stream.
  std::string load(const std::string& folder) {
    testing::internal::CaptureStderr();
    loaded = face->load("ivola.fdp", folder);
    return testing::internal::GetCapturedStderr();
  }

  std::unique_ptr<Mirel::FaceBase> face;
  bool loaded = false;
};

std::vector<std::string> bindingsOf(const Grael::Entity& pose) {
  std::vector<std::string> names;
  for (const auto& d : pose.getDrawables()) names.push_back(d->getBinding());
  return names;
}

// Number of pixels in which two pictures differ.
int changed(const Picture& a, const Picture& b) {
  int n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y)) ++n;
  return n;
}

TEST_F(SampleFaceBase, LoadsSilentlyWithEveryKeyframeFromFilesAndFromItsBatch) {
  for (const std::string& folder : {faceFolder(), tree() + "/Faces/ivola-batch/"}) {
    EXPECT_EQ("", load(folder)) << folder;
    ASSERT_TRUE(loaded) << folder;
    EXPECT_EQ("", face->getErrorLog(false)) << folder;
    EXPECT_EQ(11u, face->face.getDrawables().size()) << folder;
    const std::vector<std::string> bound = {"None",    "Hair",     "None",     "None",     "None",    "LeftEye",
                                            "LeftEye", "LeftEye", "RightEye", "RightEye", "RightEye"};
    EXPECT_EQ(bound, bindingsOf(face->face)) << folder;
    Grael::MorphController* controller = Grael::MorphController::getInstance();
    EXPECT_EQ(bound, bindingsOf(controller->getKeyframe("Rest"))) << folder;
    std::size_t keyframes = 0;
    for (const auto& category : controller->getKeyframes()) {
      keyframes += category.second.size();
      for (const auto& keyframe : category.second)
        EXPECT_EQ(11u, keyframe.second.getDrawables().size()) << keyframe.first;
    }
    EXPECT_EQ(keyframeFiles().size(), keyframes) << folder;
    controller->computeBlendPriorities();
    EXPECT_EQ(11u, controller->getBlender().getMask().getDrawables().size()) << folder;
    EXPECT_GT(Grael::TextureManager::getInstance()->getTextureCount(), 0u) << folder;
  }
}

TEST_F(SampleFaceBase, SpeaksSmilesAndLooksWhenAnimated) {
  load(faceFolder());
  ASSERT_TRUE(loaded);
  Grael::MorphController* controller = Grael::MorphController::getInstance();
  controller->computeBlendPriorities();
  const Grael::Vector3 translation = face->getFDP()->getTranslation();
  const Grael::AxisAngle rotation = face->getFDP()->rotation;
  View view(kSize, kSize);
  auto draw = [&](const Grael::DrawableList& drawables) { return view.draw(drawables, translation, rotation); };

  const Picture neutral = draw(face->face.getDrawables());
  keep(neutral, "facebase-neutral");

  // A FAP frame of viseme "aah" with a closed smile blended in.
  auto stream = std::make_shared<Mirel::FAPFile>();
  stream->current.assign(Mirel::kFapCount, 0.0f);
  stream->current[0] = 1.0f;
  stream->current[1] = 1.0f;
  stream->viseme = {10, 10, 63, 0};
  stream->expression = {1, 63, 0, 0, 0, 0};
  testing::internal::CaptureStderr();
  face->applyFapFrame(stream);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  const Picture frame = draw(face->face.getDrawables());
  keep(frame, "facebase-fap-aah-smile");
  EXPECT_GT(changed(neutral, frame), 200);

  // A script: the mouth on "aah" between two "b", the smile and the eyes
  // turned left laid over it.
  face->face.resetDrawables();
  std::istringstream dic("test m b a aah");
  face->animProcessor.dictionary.parse(dic);
  testsupport::TempDir dir;
  const std::string pho = dir.file("speech.pho");
  testsupport::writeFile(pho, "m 0.2\na 0.8\nm 1.2\n");
  std::istringstream script("Viseme " + pho + " 1200 test\nExpression SmileClosed 0 2000 0.7\n"
                            "Eyes look 0 2000 1 LookLeft\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(2000, face->loadAnim(script));
  EXPECT_EQ(1200, face->animProcessor.getTotalMs());
  face->rewindAnimation();
  const Grael::Entity* result = nullptr;
  for (int t = 0; t < 440; t += 40) result = &face->update(40);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  ASSERT_NE(nullptr, result);
  const Picture animated = draw(result->getDrawables());
  keep(animated, "facebase-script");
  EXPECT_GT(changed(neutral, animated), 200);
}

}  // namespace
