// The sample face loaded through the face base object as the player loads it
// (from its mesh files and from its batch), then posed by FAP frames and by a
// keyframe script and drawn. With PARLEX_SHOTS set the pictures are kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "SampleFace.h"
#include "engine/MeshManager.h"
#include "engine/TextureManager.h"
#include "face/FAPFile.h"
#include "face/FDP.h"
#include "face/FaceBase.h"
#include "face/FaceEntity.h"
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
    face = std::make_unique<Mirel::FaceBase>();
  }
  void TearDown() override {
    face.reset();
    clearEngine();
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
  for (const std::string& folder : {meshFilesFolder(), faceFolder()}) {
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

// The sample face loads from its batch; the same face definition read from the
// VRML97 files draws the same pictures: at rest, deformed by a FAP frame and
// showing a viseme keyframe.
TEST_F(SampleFaceBase, ItsBatchDrawsWhatItsMeshFilesDraw) {
  ASSERT_TRUE(std::filesystem::exists(faceFolder() + "ivola.dat"));
  ASSERT_FALSE(std::filesystem::exists(meshFilesFolder() + "ivola.dat"));
  std::vector<Picture> pictures[2];
  const std::string folders[2] = {meshFilesFolder(), faceFolder()};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(folders[k]);
    clearEngine();
    face = std::make_unique<Mirel::FaceBase>();
    ASSERT_EQ("", load(folders[k]));
    ASSERT_TRUE(loaded);
    Grael::MorphController::getInstance()->computeBlendPriorities();
    View view(kSize, kSize);
    auto draw = [&] {
      return view.draw(face->face.getDrawables(), face->getFDP()->getTranslation(), face->getFDP()->rotation);
    };
    pictures[k].push_back(draw());
    auto joy = std::make_shared<Mirel::FAPFile>();
    ASSERT_TRUE(openFap(*joy, "joy.fap", face->getFDP()->fapu));
    for (int i = 0; i < 40; ++i) joy->next();
    face->applyFapFrame(joy);
    pictures[k].push_back(draw());
    auto aah = std::make_shared<Mirel::FAPFile>();
    aah->current.assign(Mirel::kFapCount, 0.0f);
    aah->current[0] = 1.0f;
    aah->viseme = {10, 10, 63, 0};
    face->applyFapFrame(aah);
    pictures[k].push_back(draw());
    keep(pictures[k].back(), k == 0 ? "facebase-files-aah" : "facebase-batch-aah");
  }
  ASSERT_EQ(pictures[0].size(), 3u);
  ASSERT_EQ(pictures[1].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(0, changed(pictures[0][i], pictures[1][i])) << "picture " << i;
  }
  EXPECT_GT(changed(pictures[0][0], pictures[0][1]), 200);
  EXPECT_GT(changed(pictures[0][0], pictures[0][2]), 200);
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

// Largest distance of a mesh's deformed vertices from its rest vertices (or
// from another mesh's deformed vertices); infinite when one is not finite.
float largestMove(const std::vector<Grael::Vector3>& from, const std::vector<Grael::Vector3>& to) {
  if (from.size() != to.size()) return INFINITY;
  float largest = 0;
  for (std::size_t i = 0; i < from.size(); ++i) {
    const Grael::Vector3 d = to[i] - from[i];
    if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) return INFINITY;
    largest = std::max(largest, d.length());
  }
  return largest;
}

Grael::DeformableGeometry* meshOf(const Grael::DrawablePtr& d) { return mesh(d->getMeshName()); }

// The face moved by a frame: the largest move of any of its meshes from rest.
float faceMove(const Grael::Entity& face) {
  float largest = 0;
  for (const auto& d : face.getDrawables())
    largest = std::max(largest, largestMove(meshOf(d)->getVertices(), meshOf(d)->getDeformedVertices()));
  return largest;
}

bool anyOf(const std::vector<float>& frame, std::initializer_list<std::pair<int, int>> fapRanges) {
  for (const auto& [first, last] : fapRanges)
    for (int fap = first; fap <= last; ++fap)
      if (Mirel::fapValueOrZero(frame, static_cast<std::size_t>(fap - 1)) != 0) return true;
  return false;
}

// The three sample animations played frame by frame as the player plays a FAP
// stream: each frame put on the face through the face base object, then drawn
// by the renderer (which deforms the meshes of a low-level frame).
TEST_F(SampleFaceBase, PlaysEveryFrameOfTheSampleAnimationsSilently) {
  ASSERT_EQ("", load(faceFolder()));
  ASSERT_TRUE(loaded);
  Grael::MorphController* controller = Grael::MorphController::getInstance();
  testing::internal::CaptureStderr();
  controller->computeBlendPriorities();
  EXPECT_EQ("", testing::internal::GetCapturedStderr());

  // Every alias a viseme or expression record can name is a keyframe of its category.
  const Grael::MorphController::KeyframeStore store = controller->getKeyframes();
  auto holds = [&](const std::string& category, const std::string& alias) {
    const auto c = store.find(category);
    return c != store.end() && c->second.count(alias) == 1;
  };
  for (int v = 0; v <= 14; ++v) {
    const std::string alias = Mirel::FaceEntity::getVisemeName(v);
    EXPECT_TRUE(holds(v == 0 ? "Rest" : "Viseme", alias)) << "viseme " << v << " " << alias;
  }
  for (int e = 1; e <= 6; ++e)
    EXPECT_TRUE(holds("Expression", Mirel::FaceEntity::getExpressionName(e))) << "expression " << e;

  View view(96, 96);
  const Grael::Vector3 translation = face->getFDP()->getTranslation();
  const Grael::AxisAngle rotation = face->getFDP()->rotation;
  const Grael::DrawableList& drawn = face->face.getDrawables();
  const Picture neutral = view.draw(drawn, translation, rotation);
  std::set<int> visemes, expressions;
  for (const char* file : {"joy.fap", "records.fap", "sweep.fap"}) {
    SCOPED_TRACE(file);
    auto stream = std::make_shared<Mirel::FAPFile>();
    ASSERT_TRUE(openFap(*stream, file, face->getFDP()->fapu));
    face->face.resetDrawables();
    std::uint32_t frames = 0, drawnFrames = 0, changedFrames = 0, eyeTurns = 0, eyesTurned = 0, lowLevel = 0, lowLevelMoved = 0, turns = 0, turned = 0;
    testing::internal::CaptureStderr();
    for (stream->rewind(); !stream->current.empty(); stream->next(), ++frames) {
      SCOPED_TRACE(testing::Message() << "frame " << stream->getCurrentFrameIndex());
      const std::vector<float> values = stream->current;
      face->applyFapFrame(stream);
      // Drawn: every frame of the short files; of the long sweep every
      // twelfth and each that turns an eye (which only the renderer does). The
      // others deform as the renderer deforms them.
      const bool eyes = anyOf(values, {{23, 26}});
      if (std::string(file) != "sweep.fap" || frames % 12 == 6 || eyes) {
        const Picture picture = view.draw(drawn, translation, rotation);
        ++drawnFrames;
        changedFrames += changed(neutral, picture) > 5;
        if (std::string(file) == "records.fap") keep(picture, "facebase-records-" + std::to_string(frames));
        if (eyes) {
          ++eyeTurns;
          eyesTurned += changed(neutral, picture) > 5;
        }
      } else {
        for (const auto& d : drawn) d->updateFromFaps();
      }

      if (values[0] != 0) {
        // A viseme record of one viseme at full blend shows that keyframe.
        ASSERT_EQ(stream->viseme.select1, stream->viseme.select2);
        visemes.insert(stream->viseme.select1);
        const Grael::Entity& keyframe = controller->getKeyframe(Mirel::FaceEntity::getVisemeName(stream->viseme.select1));
        ASSERT_EQ(drawn.size(), keyframe.getDrawables().size());
        for (std::size_t i = 0; i < drawn.size(); ++i)
          EXPECT_EQ(0.0f, largestMove(meshOf(keyframe.getDrawables()[i])->getVertices(),
                                      meshOf(drawn[i])->getDeformedVertices()))
              << drawn[i]->getMeshName() << " at viseme " << stream->viseme.select1;
      } else if (values[1] != 0) {
        expressions.insert(stream->expression.select1);
        EXPECT_GT(faceMove(face->face), 1.0f) << "expression " << stream->expression.select1;
      } else {
        // The meshes follow the FAPs that move vertices; the head its turns.
        const float moved = faceMove(face->face);
        EXPECT_TRUE(std::isfinite(moved));
        EXPECT_LT(moved, 30.0f);
        if (anyOf(values, {{3, 22}, {31, 42}, {51, 68}})) {
          ++lowLevel;
          lowLevelMoved += moved > 0.0f;
        }
        if (anyOf(values, {{48, 50}})) {
          ++turns;
          turned += face->face.getTransform().getRotation() != Grael::Quaternion();
        }
      }
    }
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(stream->getFrameCount(), frames);
    EXPECT_EQ(lowLevel, lowLevelMoved);
    EXPECT_EQ(turns, turned);
    EXPECT_EQ(eyeTurns, eyesTurned);
    // Most frames show on the picture (frames near rest may not).
    EXPECT_GT(changedFrames, drawnFrames / 2) << changedFrames << " of " << drawnFrames;
  }
  EXPECT_EQ(15u, visemes.size());
  EXPECT_EQ(6u, expressions.size());

}

// The mask line and the value line giving `values` (FAP number to its tokens)
// to a frame of a FAP file.
std::string frameLines(int frame, const std::map<int, std::string>& values) {
  std::string text;
  for (int fap = 1; fap <= 68; ++fap) text += values.count(fap) ? "1 " : "0 ";
  text += "\n" + std::to_string(frame);
  for (const auto& v : values) text += " " + v.second;
  return text + "\n";
}

// A FAP file of one frame at 25 frames a second.
std::string oneFrame(const std::map<int, std::string>& values) { return "2.1 probe 25 1\n" + frameLines(0, values); }

// Where the face's drawn vertices lie: the diagonal of their bounding box,
// infinite when one of them is not finite.
float extentOf(const Grael::Entity& face) {
  Grael::Vector3 lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
  for (const auto& d : face.getDrawables())
    for (const Grael::Vector3& v : meshOf(d)->getDeformedVertices()) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return INFINITY;
      lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
      hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    }
  return (hi - lo).length();
}

// No FAP file can blow the face up: values that are no finite number within
// the range of a 32-bit integer are refused with their file, and viseme blends
// and expression intensities act within 0 to 63, whatever the file says.
TEST_F(SampleFaceBase, NoFapFileMakesTheFaceExplode) {
  ASSERT_EQ("", load(faceFolder()));
  ASSERT_TRUE(loaded);
  Grael::MorphController::getInstance()->computeBlendPriorities();
  const Mirel::FAPU units = face->getFDP()->fapu;
  const float rest = extentOf(face->face);
  ASSERT_TRUE(std::isfinite(rest));

  // The face drawn with the frame of a FAP text (the drawables deformed as the
  // renderer deforms them); empty when the text does not load.
  auto show = [&](const std::string& text) {
    std::vector<std::vector<Grael::Vector3>> shown;
    auto stream = std::make_shared<Mirel::FAPFile>();
    std::istringstream in(text);
    if (!stream->open(in, units)) return shown;
    face->face.resetDrawables();
    face->applyFapFrame(stream);
    for (const auto& d : face->face.getDrawables()) {
      d->updateFromFaps();
      shown.push_back(meshOf(d)->getDeformedVertices());
    }
    return shown;
  };

  for (const char* value : {"inf", "-inf", "Infinity", "nan", "-nan", "1e39", "-1e39", "3e9", "2147483648",
                            "-2147483649"}) {
    for (int fap : {3, 19, 48}) {
      SCOPED_TRACE(testing::Message() << "FAP " << fap << " " << value);
      EXPECT_TRUE(show(oneFrame({{fap, value}})).empty()) << "loaded: the face spans " << extentOf(face->face);
    }
    // Also among good values, in a later frame.
    EXPECT_TRUE(show("2.1 probe 25 2\n" + frameLines(0, {{3, "200"}}) + frameLines(1, {{5, "10"}, {19, value}})).empty())
        << value;
  }

  struct Case {
    const char* what;
    std::map<int, std::string> values;
    std::map<int, std::string> sameAs;  // the frame it shows the same as
  };
  const Case cases[] = {
      {"a wide-open jaw", {{3, "1000"}, {19, "-1000"}}, {{3, "1000"}, {19, "-1000"}}},
      {"viseme blend -1000", {{1, "1 10 -1000 0"}}, {{1, "1 10 0 0"}}},
      {"viseme blend 1000", {{1, "1 10 1000 0"}}, {{1, "1 10 63 0"}}},
      {"viseme blend 64", {{1, "10 1 64 0"}}, {{1, "10 1 63 0"}}},
      {"expression intensities 1000 and -1000", {{2, "1 1000 6 -1000 0 0"}}, {{2, "1 63 6 0 0 0"}}},
      {"expression intensity 64", {{2, "6 64 0 0 0 0"}}, {{2, "6 63 0 0 0 0"}}},
      {"expression intensity -1000", {{2, "3 -1000 0 0 0 0"}}, {{2, "3 0 0 0 0 0"}}},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto shown = show(oneFrame(c.values));
    ASSERT_FALSE(shown.empty());
    const float extent = extentOf(face->face);
    EXPECT_TRUE(std::isfinite(extent));
    EXPECT_GT(extent, 0.8f * rest);
    EXPECT_LT(extent, 1.25f * rest);
    EXPECT_EQ(show(oneFrame(c.sameAs)), shown);
  }
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// The "Rest" keyframe draws the face's own meshes: a record must not take
// what the face shows for the rest pose.
TEST_F(SampleFaceBase, RecordsStartFromTheRestPoseWhateverTheFaceShows) {
  ASSERT_EQ("", load(faceFolder()));
  ASSERT_TRUE(loaded);
  Grael::MorphController* controller = Grael::MorphController::getInstance();
  controller->computeBlendPriorities();
  auto record = std::make_shared<Mirel::FAPFile>();
  record->current.assign(Mirel::kFapCount, 0.0f);
  auto viseme = [&](int number) {
    record->current[0] = 1.0f;
    record->current[1] = 0.0f;
    record->viseme = {number, number, 63, 0};
    face->applyFapFrame(record);
  };
  auto expression = [&](int number, int intensity) {
    record->current[0] = 0.0f;
    record->current[1] = 1.0f;
    record->expression = {number, intensity, 0, 0, 0, 0};
    face->applyFapFrame(record);
  };
  testing::internal::CaptureStderr();

  // Viseme 0 after "aah" shuts the mouth again.
  viseme(10);
  EXPECT_GT(faceMove(face->face), 5.0f);
  viseme(0);
  EXPECT_EQ(0.0f, faceMove(face->face));
  EXPECT_EQ(0.0f, faceMove(controller->getKeyframe("Rest")));

  // Half a closed smile blended in after a surprise: where speech moves
  // nothing (the priority mask is clear) the face is what the smile alone
  // makes of the rest pose; the surprised brows are gone.
  expression(1, 32);
  std::vector<std::vector<Grael::Vector3>> smile;
  for (const auto& d : face->face.getDrawables()) smile.push_back(meshOf(d)->getDeformedVertices());
  face->face.resetDrawables();
  expression(6, 63);
  EXPECT_GT(faceMove(face->face), 5.0f);
  expression(1, 32);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  const Grael::DrawableList& mask = controller->getBlender().getMask().getDrawables();
  ASSERT_EQ(mask.size(), smile.size());
  std::size_t clear = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const Grael::DrawablePtr& d = face->face.getDrawables()[i];
    const auto& flags = meshOf(mask[i])->getVertices();
    const auto& shown = meshOf(d)->getDeformedVertices();
    for (std::size_t v = 0; v < flags.size(); ++v) {
      if (flags[v].x != 0 || flags[v].y != 0 || flags[v].z != 0) continue;
      ++clear;
      ASSERT_EQ(smile[i][v], shown[v]) << d->getMeshName() << " vertex " << v;
    }
  }
  EXPECT_GT(clear, 1000u);
}

}  // namespace
