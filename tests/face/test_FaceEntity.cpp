// FAP frames on the face entity of a small loaded face: viseme mixes,
// expression blends, the hand-over of the stream to the drawables, the head
// rotation, and frames shorter than a full one.

#include "face/FAPFile.h"
#include "face/FaceEntity.h"
#include "face/MorphTarget.h"

#include "FaceFixture.h"

using facefixture::LoadedFaceTest;
using Grael::Vector3;
using Mirel::FaceEntity;

namespace {

TEST(FaceEntityNames, VisemeAndExpressionTables) {
  const std::vector<std::string> visemes = {"Rest", "b", "f", "th", "d", "k",  "ch", "d",
                                            "n",    "r", "aah", "eh", "i", "oh", "q"};
  for (int n = 0; n < 15; ++n) EXPECT_EQ(visemes[n], FaceEntity::getVisemeName(n)) << n;
  for (int n : {-1, 15, 1000}) EXPECT_EQ("Rest", FaceEntity::getVisemeName(n)) << n;
  const std::vector<std::string> expressions = {"Rest", "SmileClosed", "Sad", "Anger", "Fear", "Disgust", "Surprise"};
  for (int n = 0; n < 7; ++n) EXPECT_EQ(expressions[n], FaceEntity::getExpressionName(n)) << n;
  for (int n : {-1, 7, 63}) EXPECT_EQ("Rest", FaceEntity::getExpressionName(n)) << n;
}

class FapFrameTest : public LoadedFaceTest {
 protected:
  void SetUp() override {
    LoadedFaceTest::SetUp();
    if (HasFatalFailure()) return;
    stream = std::make_shared<Mirel::FAPFile>();
    stream->current.assign(Mirel::kFapCount, 0.0f);
  }

  void visemeFrame(int select1, int select2, int blend) {
    stream->current[0] = 1.0f;
    stream->viseme.select1 = select1;
    stream->viseme.select2 = select2;
    stream->viseme.blend = blend;
  }
  void expressionFrame(int select1, int intensity1, int select2 = 0, int intensity2 = 0) {
    stream->current[1] = 1.0f;
    stream->expression = {select1, intensity1, select2, intensity2, 0, 0};
  }
  std::string apply() {
    return keyframetest::stderrOf([&] { face->applyFapFrame(stream); });
  }
  // The deformed top-right vertex of the face's skin.
  float mouthY() const { return mesh(face->face.getDrawables()[0]->getMeshName())->getDeformedVertices()[2].y; }
  Grael::Quaternion rotation() const { return face->face.getTransform().getRotation(); }

  std::shared_ptr<Mirel::FAPFile> stream;
};

TEST_F(FapFrameTest, VisemeRecordMixesTwoVisemeKeyframes) {
  // Blend 63: the first viseme unchanged; the face keeps its own drawables.
  const Grael::DrawableList before = face->face.getDrawables();
  visemeFrame(1, 10, 63);
  EXPECT_EQ("", apply());
  EXPECT_FLOAT_EQ(0.6f, mouthY());
  EXPECT_EQ(before, face->face.getDrawables());
  // Blend 0: halfway between "b" (0.6) and "aah" (1.6).
  visemeFrame(1, 10, 0);
  apply();
  EXPECT_FLOAT_EQ(1.1f, mouthY());
  // Viseme 7 shows "d".
  visemeFrame(7, 7, 63);
  apply();
  EXPECT_FLOAT_EQ(1.2f, mouthY());
  // A viseme the face lacks is named and nothing is mixed.
  visemeFrame(5, 2, 63);
  EXPECT_EQ("Cannot find viseme 5 named k\nCannot find viseme 2 named f\n", apply());
  EXPECT_FLOAT_EQ(1.2f, mouthY());
  // A viseme frame does not hand the stream to the drawables.
  EXPECT_EQ(nullptr, face->face.getDrawables()[0]->getFapStream());
  // Viseme 0 brings the rest pose back, although the "Rest" keyframe draws
  // the face's own meshes (which show "d" now).
  visemeFrame(0, 0, 63);
  EXPECT_EQ("", apply());
  EXPECT_FLOAT_EQ(1.0f, mouthY());
}

TEST_F(FapFrameTest, ExpressionRecordBlendsThroughTheBlender) {
  // Nothing for "Rest" and for an intensity of 0.
  expressionFrame(0, 63, 1, 0);
  EXPECT_EQ("", apply());
  EXPECT_FLOAT_EQ(1.0f, mouthY());
  // SmileClosed (top edge at 1.1) at full intensity: speech moves the lip
  // vertex vertically, so it takes a quarter of the way there per frame; the
  // lower edge, which speech never moves, goes all the way; the eyes stay.
  expressionFrame(1, 63);
  EXPECT_EQ("", apply());
  EXPECT_FLOAT_EQ(1.025f, mouthY());
  EXPECT_FLOAT_EQ(-1.0f, mesh("skin")->getDeformedVertices()[0].y);
  EXPECT_EQ(mesh("eyeL")->getVertices(), mesh("eyeL")->getDeformedVertices());
  // A missing expression is named; the other one of the frame still blends.
  expressionFrame(2, 63, 1, 63);
  EXPECT_EQ("Sad has no drawables\n", apply());
  EXPECT_GT(mouthY(), 1.025f);
  // A frame of both records mixes the viseme first and blends into it.
  visemeFrame(1, 1, 63);
  expressionFrame(1, 63);
  apply();
  EXPECT_FLOAT_EQ(0.25f * 1.1f + 0.75f * 0.6f, mouthY());
  // An expression alone, at part intensity, on a face showing "b": its pose
  // is the way from the rest pose (not from "b") to the smile.
  visemeFrame(1, 1, 63);
  stream->current[1] = 0.0f;
  apply();
  stream->current[0] = 0.0f;
  expressionFrame(1, 32);
  EXPECT_EQ("", apply());
  const float take = Grael::smoothstep(32.0f / 63.0f);
  const float smile = 1.0f * (1.0f - take) + 1.1f * take;
  EXPECT_FLOAT_EQ(0.25f * smile + 0.75f * 0.6f, mouthY());
}

TEST_F(FapFrameTest, ExpressionFramesDoNotGrowTheMeshManager) {
  expressionFrame(1, 30, 1, 20);
  apply();
  const std::size_t count = meshCount();
  for (int i = 0; i < 100; ++i) face->applyFapFrame(stream);
  EXPECT_EQ(count, meshCount());
}

TEST_F(FapFrameTest, FrameWithoutRecordsHandsTheStreamToTheDrawables) {
  stream->current[2] = 0.5f;
  apply();
  for (const auto& d : face->face.getDrawables()) {
    EXPECT_EQ(stream, d->getFapStream());
    EXPECT_TRUE(d->isDirty());
  }
  EXPECT_EQ(Grael::Quaternion(), rotation());
  // Drawn, the skin deforms by FAP 3 and its influence weights.
  const Grael::DrawablePtr skin = face->face.getDrawables()[0];
  skin->updateFromFaps();
  EXPECT_NE(mesh("skin")->getVertices()[2], mesh("skin")->getDeformedVertices()[2]);
  EXPECT_EQ(mesh("skin")->getVertices()[3], mesh("skin")->getDeformedVertices()[3]);
}

TEST_F(FapFrameTest, HeadFapsSetTheRotationAfresh) {
  // Yaw 0.9 turns about -90.0009 degrees about Y.
  stream->current[48] = 0.9f;
  apply();
  Grael::Quaternion expected;
  expected.fromEulerDegrees(-(100.001f * 0.9f), 0.0f, 0.0f);
  EXPECT_EQ(expected, rotation());
  EXPECT_NEAR(-0.7071, rotation().y, 1e-4);
  EXPECT_FALSE(face->face.getTransform().isDirty());
  EXPECT_FALSE(Grael::Matrix4::identity() == face->face.getTransform().getLocalMatrix());
  // Pitch (FAP 48) about X reversed, roll (FAP 50) about Z; nothing accumulates.
  stream->current[48] = 0.0f;
  stream->current[47] = 0.1f;
  stream->current[49] = 0.2f;
  apply();
  expected.fromEulerDegrees(0.0f, 100.001f * 0.2f, -(100.001f * 0.1f));
  EXPECT_EQ(expected, rotation());
}

TEST_F(FapFrameTest, ShortAndEmptyFramesReadMissingValuesAsZero) {
  // No values at all: a frame of zeros.
  stream->current.clear();
  face->face.getTransform().setRotation(Grael::Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
  apply();
  EXPECT_EQ(Grael::Quaternion(), rotation());
  EXPECT_TRUE(face->face.getDrawables()[0]->isDirty());
  face->face.getDrawables()[0]->updateFromFaps();
  EXPECT_EQ(mesh("skin")->getVertices(), mesh("skin")->getDeformedVertices());

  // One value: the viseme record applies, the head values count as 0.
  stream->current.assign(1, 1.0f);
  stream->viseme = {1, 1, 63, 0};
  apply();
  EXPECT_FLOAT_EQ(0.6f, mouthY());
  EXPECT_EQ(Grael::Quaternion(), rotation());

  // 49 values reach the yaw but not the roll.
  stream->current.assign(49, 0.0f);
  stream->current[48] = 0.5f;
  apply();
  Grael::Quaternion expected;
  expected.fromEulerDegrees(-(100.001f * 0.5f), 0.0f, 0.0f);
  EXPECT_EQ(expected, rotation());

  // A null stream changes nothing.
  face->applyFapFrame(nullptr);
  EXPECT_EQ(expected, rotation());
}

TEST(FaceEntityBindings, BindsByMeshNameAndPivotsByBinding) {
  keyframetest::resetKeyframeState();
  FaceEntity face;
  static_cast<Grael::Entity&>(face) = keyframetest::makePose({"a", "eye1", "eye2", "eye3"});
  face.bindDrawables({{"eye1", "LeftEye"}, {"eye2", "RightEye"}, {"eye3", "LeftEye"}, {"other", "Hair"}});
  std::vector<std::string> bound;
  for (const auto& d : face.getDrawables()) bound.push_back(d->getBinding());
  EXPECT_EQ((std::vector<std::string>{"None", "LeftEye", "RightEye", "LeftEye"}), bound);
  face.setEyePivots(Vector3(-1, 0, 0), Vector3(1, 0, 0));
  EXPECT_EQ(Vector3(0, 0, 0), face.getDrawables()[0]->getPivot());
  EXPECT_EQ(Vector3(-1, 0, 0), face.getDrawables()[1]->getPivot());
  EXPECT_EQ(Vector3(1, 0, 0), face.getDrawables()[2]->getPivot());
  EXPECT_EQ(Vector3(-1, 0, 0), face.getDrawables()[3]->getPivot());
}

}  // namespace
