/*
 * Creates one process-wide off-screen OpenGL context on the X display. The constructor opens the
 * display, picks a frame buffer configuration with a pixel buffer (preferring one whose visual has
 * the screen's depth), makes a kWidth by kHeight pixel buffer and a context from it, and makes
 * them current. Each failing step releases what was made so far, frees Impl and throws.
 * GLTest::SetUp then makes that context current on the test's thread and resets its state before
 * each test. readPixel reads from whatever context is current.
 */
#include "support/GLTestContext.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <stdexcept>

namespace testsupport {

// Holds the X and GLX handles; the destructor frees them in the reverse order of their creation.
struct GLTestContext::Impl {
  Display* display = nullptr;
  GLXPbuffer pbuffer = 0;
  GLXContext context = nullptr;
};

// A function-local static is built on the first call; when the constructor throws, the next call
// tries again.
GLTestContext& GLTestContext::instance() {
  static GLTestContext context;
  return context;
}

GLTestContext::GLTestContext() : impl_(new Impl) {
  impl_->display = XOpenDisplay(nullptr);
  if (!impl_->display) {
    // The destructor does not run when a constructor throws, so the raw Impl is freed here by
    // hand.
    delete impl_;
    throw std::runtime_error("GL tests need an X display (run them under xvfb-run)");
  }
  // Attribute and value pairs, ended by None.
  const int attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                            GLX_RED_SIZE,      8,               GLX_GREEN_SIZE,  8,
                            GLX_BLUE_SIZE,     8,               GLX_DOUBLEBUFFER, True,
                            GLX_DEPTH_SIZE,    16,              None};
  int count = 0;
  GLXFBConfig* configs =
      glXChooseFBConfig(impl_->display, DefaultScreen(impl_->display), attributes, &count);
  if (!configs || count == 0) {
    if (configs) XFree(configs);
    XCloseDisplay(impl_->display);
    delete impl_;
    throw std::runtime_error("no GLX frame buffer configuration with a pixel buffer");
  }
  // A configuration whose visual has the screen's depth: Mesa copies the
  // buffer to the X server through an image of that depth.
  GLXFBConfig config = configs[0];
  const int screenDepth = DefaultDepth(impl_->display, DefaultScreen(impl_->display));
  // When no visual matches the screen's depth, the first configuration stays chosen.
  for (int i = 0; i < count; ++i) {
    XVisualInfo* visual = glXGetVisualFromFBConfig(impl_->display, configs[i]);
    const bool match = visual && visual->depth == screenDepth;
    if (visual) XFree(visual);
    if (match) {
      config = configs[i];
      break;
    }
  }
  const int size[] = {GLX_PBUFFER_WIDTH, kWidth, GLX_PBUFFER_HEIGHT, kHeight, None};
  impl_->pbuffer = glXCreatePbuffer(impl_->display, config, size);
  impl_->context = glXCreateNewContext(impl_->display, config, GLX_RGBA_TYPE, nullptr, True);
  XFree(configs);
  if (!impl_->pbuffer || !impl_->context) {
    if (impl_->context) glXDestroyContext(impl_->display, impl_->context);
    if (impl_->pbuffer) glXDestroyPbuffer(impl_->display, impl_->pbuffer);
    XCloseDisplay(impl_->display);
    delete impl_;
    throw std::runtime_error("cannot create a GLX pixel buffer and context");
  }
  makeCurrent();
}

GLTestContext::~GLTestContext() {
  // The context is unbound from the thread before it and its buffer are destroyed.
  glXMakeContextCurrent(impl_->display, None, None, nullptr);
  glXDestroyContext(impl_->display, impl_->context);
  glXDestroyPbuffer(impl_->display, impl_->pbuffer);
  XCloseDisplay(impl_->display);
  delete impl_;
}

void GLTestContext::makeCurrent() {
  if (!glXMakeContextCurrent(impl_->display, impl_->pbuffer, impl_->pbuffer, impl_->context))
    throw std::runtime_error("cannot make the test GL context current");
}

void GLTestContext::releaseCurrent() {
  // Static: it works on whatever display is current. With no current context it does nothing.
  Display* display = glXGetCurrentDisplay();
  if (display) glXMakeContextCurrent(display, None, None, nullptr);
}

void GLTestContext::resetState() {
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glColor4f(1, 1, 1, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // glGetError reports one flag per call, so it is drained until clear; a test's own error checks
  // then see only errors its own calls raised.
  while (glGetError() != GL_NO_ERROR) {
  }
}

std::array<unsigned char, 4> readPixel(int x, int y) {
  std::array<unsigned char, 4> rgba{};
  // Set again on each call, since a test may have changed the pack alignment after resetState.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

void GLTest::SetUp() {
  GLTestContext& context = GLTestContext::instance();
  // Making the context current comes first because resetState's GL calls act on the current
  // context. A missing display throws from instance(), which fails the test.
  context.makeCurrent();
  context.resetState();
}

}  // namespace testsupport
