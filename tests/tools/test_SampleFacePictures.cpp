// The sample face drawn by the engine's renderer as the face view draws it,
// with the camera placed from the face definition's head pose, and checked at
// places found by projecting its feature points. With PARLEX_SHOTS set to a
// folder the pictures are kept there (as PNG) to be looked at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SampleFace.h"
#include "engine/ModelFileFactory.h"
#include "engine/TestMeshes.h"
#include "face/FAPFile.h"
#include "support/GLTestContext.h"

namespace {

using namespace sampleface;
using Grael::Vector3;

constexpr int kSize = 480;

bool white(const std::array<int, 3>& c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }
int brightest(const std::array<int, 3>& c) { return std::max({c[0], c[1], c[2]}); }

// Centroid of the dark pixels (every channel below 60) in a box around a point.
std::array<double, 2> darkCentre(const Picture& p, const std::array<double, 2>& around, int rx, int ry) {
  double sx = 0, sy = 0, n = 0;
  for (int y = static_cast<int>(around[1]) - ry; y <= static_cast<int>(around[1]) + ry; ++y)
    for (int x = static_cast<int>(around[0]) - rx; x <= static_cast<int>(around[0]) + rx; ++x) {
      if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
      if (brightest(p.at(x, y)) >= 60) continue;
      sx += x;
      sy += y;
      ++n;
    }
  return n > 0 ? std::array<double, 2>{sx / n, sy / n} : std::array<double, 2>{-1, -1};
}

std::array<int, 3> pixel(const Picture& p, const std::array<double, 2>& at) {
  return p.at(static_cast<int>(at[0]), static_cast<int>(at[1]));
}

Vector3 midpoint(const Vector3& a, const Vector3& b) { return (a + b) * 0.5f; }

class SampleFacePictures : public testsupport::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    clearEngine();
    ASSERT_TRUE(loadFace(faceFolder(), face));
    view = std::make_unique<View>(kSize, kSize);
  }
  void TearDown() override {
    view.reset();
    face = Face();
    clearEngine();
  }

  Picture draw(const Grael::DrawableList& drawables) {
    return view->draw(drawables, face.fdp->getTranslation(), face.fdp->rotation);
  }
  std::array<double, 2> at(const Vector3& p) const { return view->project(p); }
  Grael::DrawableList pose(const std::string& file) { return ModelFileFactory::loadModel(file, faceFolder()); }

  Face face;
  std::unique_ptr<View> view;
};

TEST_F(SampleFacePictures, NeutralFaceFillsTheViewWithDarkPupilsAndSkinAtTheCheeks) {
  const Picture p = draw(face.rest);
  keep(p, "neutral");
  for (int x : {0, kSize - 1})
    for (int y : {0, kSize - 1}) EXPECT_TRUE(white(p.at(x, y))) << x << "," << y;
  int top = kSize, bottom = -1, left = kSize, right = -1;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (!white(p.at(x, y))) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
      }
  const double height = (bottom - top + 1.0) / kSize;
  EXPECT_NEAR(height, 0.8, 0.04);
  EXPECT_NEAR((top + bottom) / 2.0, kSize / 2.0, kSize * 0.03);
  EXPECT_NEAR((left + right) / 2.0, kSize / 2.0, kSize * 0.03);
  EXPECT_GT(top, 0);
  EXPECT_LT(bottom, kSize - 1);

  const Mirel::FDP& fdp = *face.fdp;
  for (const char* pupil : {"3.5", "3.6"}) EXPECT_LT(brightest(pixel(p, at(featurePoint(fdp, pupil)))), 60) << pupil;
  for (const char* cheek : {"5.1", "5.2"}) {
    const std::array<int, 3> c = pixel(p, at(featurePoint(fdp, cheek)));
    EXPECT_GT(c[0], 120) << cheek;
    EXPECT_GT(c[0], c[1]) << cheek;
    EXPECT_GT(c[1], c[2]) << cheek;
  }
  // The lips are red, the mouth closed.
  const std::array<int, 3> lip = pixel(p, at(featurePoint(fdp, "8.2")));
  EXPECT_GT(lip[0] - lip[1], 40);
  EXPECT_GT(brightest(pixel(p, at(midpoint(featurePoint(fdp, "2.2"), featurePoint(fdp, "2.3"))))), 80);
  // The face's left is on the right of the picture.
  EXPECT_GT(at(featurePoint(fdp, "3.5"))[0], at(featurePoint(fdp, "3.6"))[0]);
}

TEST_F(SampleFacePictures, AahShowsTheDarkMouthBetweenTheLips) {
  const Picture p = draw(pose("viseme_aah.wrl"));
  keep(p, "aah");
  const Mirel::FDP& fdp = *face.fdp;
  const Vector3 upper = featurePoint(fdp, "2.2", "_aah"), lower = featurePoint(fdp, "2.3", "_aah");
  EXPECT_GT(upper.y - lower.y, 15.0f);
  const auto mouth = at(midpoint(upper, lower));
  EXPECT_LT(brightest(pixel(p, mouth)), 70);
  // Lips above and below the opening.
  EXPECT_GT(pixel(p, at(featurePoint(fdp, "8.1", "_aah")))[0] - pixel(p, at(featurePoint(fdp, "8.1", "_aah")))[2], 40);
  EXPECT_GT(pixel(p, at(featurePoint(fdp, "8.2", "_aah")))[0] - pixel(p, at(featurePoint(fdp, "8.2", "_aah")))[2], 40);
}

TEST_F(SampleFacePictures, SmileClosedRaisesTheMouthCornersAndKeepsTheMouthShut) {
  const Mirel::FDP& fdp = *face.fdp;
  draw(face.rest);
  const auto restLeft = at(featurePoint(fdp, "2.4")), restRight = at(featurePoint(fdp, "2.5"));
  const Picture p = draw(pose("expression_SmileClosed.wrl"));
  keep(p, "smile");
  const auto left = at(featurePoint(fdp, "2.4", "_SmileClosed")), right = at(featurePoint(fdp, "2.5", "_SmileClosed"));
  EXPECT_LT(left[1], restLeft[1] - 4);  // up in the picture
  EXPECT_LT(right[1], restRight[1] - 4);
  EXPECT_GT(left[0], restLeft[0]);  // and wider
  EXPECT_LT(right[0], restRight[0]);
  const Vector3 upper = featurePoint(fdp, "2.2", "_SmileClosed"), lower = featurePoint(fdp, "2.3", "_SmileClosed");
  EXPECT_LT(upper.y - lower.y, 1.0f);
  EXPECT_GT(brightest(pixel(p, at(midpoint(upper, lower)))), 80);
}

TEST_F(SampleFacePictures, Fap23TurnsTheLeftPupil) {
  const Mirel::FDP& fdp = *face.fdp;
  const Picture before = draw(face.rest);
  const auto leftPupil = at(featurePoint(fdp, "3.5")), rightPupil = at(featurePoint(fdp, "3.6"));
  auto stream = std::make_shared<enginetest::FakeFapStream>();
  stream->current[22] = 2000000 * fdp.fapu.AU;  // FAP 23, yaw of the left eyeball: 20 degrees
  attach(face.rest, stream);
  const Picture after = draw(face.rest);
  keep(after, "fap23");
  // The pupil's row, between the lash lines above and below.
  const auto l0 = darkCentre(before, leftPupil, 14, 3), l1 = darkCentre(after, leftPupil, 14, 3);
  const auto r0 = darkCentre(before, rightPupil, 14, 3), r1 = darkCentre(after, rightPupil, 14, 3);
  ASSERT_GE(l0[0], 0);
  ASSERT_GE(l1[0], 0);
  EXPECT_GT(l1[0] - l0[0], 3.0);  // toward the face's left
  EXPECT_NEAR(l1[1], l0[1], 1.0);
  EXPECT_NEAR(r1[0], r0[0], 0.5);
  EXPECT_NEAR(r1[1], r0[1], 0.5);
}

TEST_F(SampleFacePictures, JoyFrameDeformsTheFaceThroughItsInfluences) {
  const Mirel::FDP& fdp = *face.fdp;
  draw(face.rest);
  const auto restLeft = at(featurePoint(fdp, "2.4"));
  auto joy = std::make_shared<Mirel::FAPFile>();
  ASSERT_TRUE(openFap(*joy, "joy.fap", fdp.fapu));
  for (int i = 0; i < 40; ++i) joy->next();
  attach(face.rest, joy);
  const Picture p = draw(face.rest);
  keep(p, "joy");
  // The drawn skin: its corner raised and drawn out, the mouth still shut.
  const Mirel::FDPItem* corner = fdp.findItem("2.4", "Skin");
  ASSERT_NE(corner, nullptr);
  const Vector3 moved = mesh("Skin")->getDeformedVertices()[corner->index];
  EXPECT_LT(at(moved)[1], restLeft[1] - 3);
  EXPECT_GT(at(moved)[0], restLeft[0]);
  for (int x : {0, kSize - 1})
    for (int y : {0, kSize - 1}) EXPECT_TRUE(white(p.at(x, y)));
}

TEST_F(SampleFacePictures, NoGapsShowThroughTheFaceWhenItTurns) {
  // A background of a colour the face does not have: any of it inside the
  // face is a gap in the skin, beside the eyes or in the mouth.
  const std::array<float, 3> green = {0, 1, 0};
  const Mirel::FDP& fdp = *face.fdp;
  for (const char* file : {"rest.wrl", "viseme_aah.wrl", "blink.wrl", "eyes_LookLeft.wrl"}) {
    const Grael::DrawableList d = pose(file);
    for (float yaw : {-0.45f, 0.0f, 0.45f}) {
      SCOPED_TRACE(std::string(file) + " yaw " + std::to_string(yaw));
      const Picture p = view->draw(d, Vector3(0, 20, -360), Grael::AxisAngle(0, 1, 0, yaw), green);
      keep(p, std::string("gaps_") + file + "_" + std::to_string(static_cast<int>(yaw * 100)));
      // Between the eyes from the brows to the bottom of the nose, and inside
      // the mouth (of this pose: its meshes carry the pose's suffix).
      const std::string suffix = d.front()->getMeshName().substr(4);
      auto point = [&](const char* name) { return at(featurePoint(fdp, name, suffix)); };
      int gaps = 0;
      auto count = [&](double top, double bottom, double left, double right) {
        for (int y = static_cast<int>(top); y <= static_cast<int>(bottom); ++y)
          for (int x = static_cast<int>(left); x <= static_cast<int>(right); ++x) {
            const std::array<int, 3> c = p.at(x, y);
            gaps += c[1] > 200 && c[0] < 60 && c[2] < 60;
          }
      };
      // The eyes where they rest: a turned eyeball is not a place of the face.
      const auto leftEye = at(featurePoint(fdp, "3.5")), rightEye = at(featurePoint(fdp, "3.6"));
      count(point("4.3")[1], point("9.15")[1], std::min(leftEye[0], rightEye[0]), std::max(leftEye[0], rightEye[0]));
      // The middle of the mouth: its corners lie on the outline of a turned face.
      const double middle = (point("2.4")[0] + point("2.5")[0]) / 2, half = std::fabs(point("2.4")[0] - middle);
      count(point("2.2")[1], point("2.3")[1], middle - 0.6 * half, middle + 0.6 * half);
      EXPECT_EQ(gaps, 0);
    }
  }
}

// Every keyframe, drawn: for looking at (run with --gtest_also_run_disabled_tests).
TEST_F(SampleFacePictures, DISABLED_EveryKeyframe) {
  for (const KeyframeFile& k : keyframeFiles()) {
    const Grael::DrawableList d = pose(k.file);
    keep(draw(d), "key_" + k.alias);
    keep(view->draw(d, Vector3(0, 30, -300), Grael::AxisAngle(0, 1, 0, 0)), "near_" + k.alias);
    keep(view->draw(d, Vector3(-20, 30, -330), Grael::AxisAngle(0, 1, 0, 0.25f)), "turn_" + k.alias);
  }
}

}  // namespace
namespace {
TEST_F(SampleFacePictures, DISABLED_Sweep) {
  auto sweep = std::make_shared<Mirel::FAPFile>();
  ASSERT_TRUE(openFap(*sweep, "sweep.fap", face.fdp->fapu));
  attach(face.rest, sweep);
  for (std::uint32_t f = 0; f < sweep->getFrameCount(); ++f, sweep->next()) {
    if (f % 12 != 6) continue;
    int fap = 0;
    for (int k = 2; k < 68; ++k)
      if (sweep->current[k] != 0) fap = k + 1;
    attach(face.rest, sweep);
    keep(view->draw(face.rest, Vector3(0, 30, -330), Grael::AxisAngle(0, 1, 0, 0)), "sweep_" + std::to_string(fap));
  }
}

}  // namespace
