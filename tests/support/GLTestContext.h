#pragma once
// A real OpenGL context for tests: an off-screen GLX pixel buffer on the X
// display of the test run (Xvfb with Mesa's software renderer). One context
// serves the whole test process; GLTest makes it current and puts the state
// that tests touch back to OpenGL's defaults before each test.

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace testsupport {

class GLTestContext {
 public:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 64;

  // The process-wide context, created on first use. Throws std::runtime_error
  // when no display or no GLX pixel buffer can be had.
  static GLTestContext& instance();

  // Makes the context current on the calling thread.
  void makeCurrent();
  // Leaves the calling thread with no current context.
  static void releaseCurrent();

  // Viewport over the whole buffer, identity projection, model-view and
  // texture matrices, no texture bound, texturing, lighting and depth test off,
  // client arrays off, cleared to black.
  void resetState();

  GLTestContext(const GLTestContext&) = delete;
  GLTestContext& operator=(const GLTestContext&) = delete;

 private:
  GLTestContext();
  ~GLTestContext();
  struct Impl;
  Impl* impl_;
};

// The RGBA value of one pixel of the colour buffer (origin bottom left).
std::array<unsigned char, 4> readPixel(int x, int y);

// Fixture for tests that need OpenGL: a current context in its default state.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace testsupport
