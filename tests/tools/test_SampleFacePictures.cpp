// The sample face drawn by the engine's renderer with the face view's camera.

#include <gtest/gtest.h>

#include "SampleFace.h"
#include "engine/ModelFileFactory.h"
#include "engine/TestMeshes.h"
#include "support/GLTestContext.h"

namespace {

using namespace sampleface;

class SampleFacePictures : public testsupport::GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    clearEngine();
  }
  void TearDown() override { clearEngine(); }
};

TEST_F(SampleFacePictures, Explore) {
  View view(480, 480);
  const Grael::Vector3 t(0, 16, -670.42f);
  const Grael::AxisAngle r(0, 0, 1, 0);
  for (const char* file : {"rest.wrl", "viseme_aah.wrl", "expression_SmileClosed.wrl", "blink.wrl",
                           "expression_Surprise.wrl", "viseme_q.wrl", "eyes_LookLeft.wrl"}) {
    const Grael::DrawableList d = ModelFileFactory::loadModel(file, faceFolder());
    ASSERT_FALSE(d.empty()) << file;
    keep(view.draw(d, t, r), file);
    keep(view.draw(d, Grael::Vector3(0, 40, -330), r), std::string("near_") + file);
    keep(view.draw(d, Grael::Vector3(0, 16, -670.42f), Grael::AxisAngle(0, 1, 0, 1.2f)), std::string("side_") + file);
  }
}

}  // namespace
