/*
 * Carries out the sample-face helpers: paths into the generated tree, the keyframe list, a face
 * load through the face base that must stay silent, feature points read off registered meshes, and
 * an off-screen view. View owns a frame buffer with a colour and a depth render buffer; draw is
 * begin, a render of the drawables, then finish, which reads the pixels back and saves the
 * matrices that project uses later. GL entry points are looked up by name on each use through gl,
 * which throws when one is missing.
 */
#include "SampleFace.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <fstream>
#include <memory>
#include <stdexcept>

#include "engine/MeshManager.h"
#include "engine/ModelCamera.h"
#include "face/MorphController.h"
#include "support/ProcessState.h"

#include <gtest/gtest.h>

namespace sampleface {

std::string tree() { return PARLEX_SAMPLE_TREE; }
std::string faceFolder() { return tree() + "/Faces/ivola/"; }
std::string meshFilesFolder() { return tree() + "/Faces/ivola-vrml97/"; }

// Gives 25 entries: rest, 13 visemes, 6 expressions, blink and 4 eye looks, each file named by
// prefix and alias, e.g. "viseme_aah.wrl".
std::vector<KeyframeFile> keyframeFiles() {
  std::vector<KeyframeFile> k = {{"Rest", "Rest", "rest.wrl"}};
  for (const char* v : {"b", "f", "th", "d", "k", "ch", "n", "r", "aah", "eh", "i", "oh", "q"})
    k.push_back({v, "Viseme", std::string("viseme_") + v + ".wrl"});
  for (const char* e : {"SmileClosed", "Sad", "Anger", "Fear", "Disgust", "Surprise"})
    k.push_back({e, "Expression", std::string("expression_") + e + ".wrl"});
  k.push_back({"BlinkEyes", "Blink", "blink.wrl"});
  for (const char* e : {"LookLeft", "LookRight", "LookUp", "LookDown"})
    k.push_back({e, "Eyes", std::string("eyes_") + e + ".wrl"});
  return k;
}

bool openFap(Mirel::FAPFile& stream, const std::string& file, const Mirel::FAPU& units) {
  std::ifstream in(tree() + "/Faps/" + file);
  // The stream is handed over even if the file failed to open; open's result is returned.
  return stream.open(in, units);
}

void clearEngine() {
  Grael::MorphController::release();
  testsupport::resetEngine();
}

Grael::DeformableGeometry* mesh(const std::string& name) {
  return Grael::MeshManager::getInstance()->getMesh(name);
}

Grael::DrawablePtr Face::drawable(const std::string& name) const {
  // The first drawable in rest order whose mesh name or binding matches wins; null when none does.
  for (const auto& d : rest)
    if (d->getMeshName() == name || d->getBinding() == name) return d;
  return nullptr;
}

bool loadFace(const std::string& folder, Face& face) {
  // Starting from an empty Face, so that nothing from an earlier load stays behind.
  face = Face();
  face.base = std::make_shared<Mirel::FaceBase>();
  // Only the load's error output is captured; any text there or in the error log fails the test
  // even when load returned true.
  testing::internal::CaptureStderr();
  const bool loaded = face.base->load("ivola.fdp", folder);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string logged = face.base->getErrorLog(true);
  if (!loaded || !said.empty() || !logged.empty()) {
    ADD_FAILURE() << "the face does not load silently: " << said << logged;
    return false;
  }
  face.fdp = face.base->getFDP();
  face.rest = face.base->face.getDrawables();
  face.restFiles = face.base->getLoadedFiles();
  for (const auto& d : face.rest)
    if (d->getBinding() != "None") face.bindings[d->getMeshName()] = d->getBinding();
  return true;
}

Grael::Vector3 featurePoint(const Mirel::FDP& fdp, const std::string& name, const std::string& suffix) {
  for (const auto& item : fdp.items)
    if (item->name == name) {
      const Grael::DeformableGeometry* m = mesh(item->affects + suffix);
      if (m && item->index < m->getVertices().size()) return m->getVertices()[item->index];
    }
  ADD_FAILURE() << "no feature point " << name << " on a mesh with suffix '" << suffix << "'";
  return {};
}

void attach(const Grael::DrawableList& drawables, const std::shared_ptr<Mirel::IFapStream>& stream) {
  for (const auto& d : drawables) {
    d->setFapStream(stream);
    d->setDirty(true);
  }
}

namespace {

template <typename Proc>
Proc gl(const char* name) {
  // The address is cast to the requested function type; a null one throws "no " followed by the
  // name.
  Proc p = reinterpret_cast<Proc>(Grael::getGLProcAddress(name));
  if (!p) throw std::runtime_error(std::string("no ") + name);
  return p;
}

}  // namespace

View::View(int width, int height) : width_(width), height_(height) {
  auto genFramebuffers = gl<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers");
  auto bindFramebuffer = gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  auto genRenderbuffers = gl<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers");
  auto bindRenderbuffer = gl<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer");
  auto storage = gl<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage");
  auto attach = gl<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer");
  auto status = gl<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
  GLuint ids[2];
  // ids first takes the one frame buffer id and is then reused for the two render buffer ids.
  genFramebuffers(1, ids);
  fbo_ = ids[0];
  genRenderbuffers(2, ids);
  colour_ = ids[0];
  depth_ = ids[1];
  bindFramebuffer(GL_FRAMEBUFFER, fbo_);
  bindRenderbuffer(GL_RENDERBUFFER, colour_);
  // An RGBA8 colour buffer and a 24-bit depth buffer, both width by height; the frame buffer stays
  // bound once the constructor returns.
  storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  bindRenderbuffer(GL_RENDERBUFFER, depth_);
  storage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  attach(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
  if (status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) throw std::runtime_error("frame buffer incomplete");
}

View::~View() {
  auto bindFramebuffer = gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer");
  auto deleteFramebuffers = gl<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers");
  auto deleteRenderbuffers = gl<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers");
  // The default buffer is bound before the deletes, so the deleted one is not current.
  bindFramebuffer(GL_FRAMEBUFFER, 0);
  // Copied into GLuint locals because the delete calls take pointers to GLuint.
  const GLuint fbo = fbo_;
  deleteFramebuffers(1, &fbo);
  const GLuint rb[2] = {colour_, depth_};
  deleteRenderbuffers(2, rb);
}

Picture View::draw(const Grael::DrawableList& drawables, const Grael::Vector3& translation,
                   const Grael::AxisAngle& rotation, const std::array<float, 3>& background) {
  begin(translation, rotation, background);
  RenderList list;
  // Each call builds a fresh render list with its own GL renderer.
  list.setRenderer(std::make_shared<Grael::RendererGL>());
  list.addDrawables(drawables);
  list.render();
  return finish();
}

void View::begin(const Grael::Vector3& translation, const Grael::AxisAngle& rotation,
                 const std::array<float, 3>& background) {
  gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, fbo_);
  // The face view's state.
  glShadeModel(GL_SMOOTH);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  glClearColor(background[0], background[1], background[2], 1);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glViewport(0, 0, width_, height_);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The aspect is width over height, e.g. 640 by 480 gives 1.333.
  gluPerspective(30.0, static_cast<float>(width_) / static_cast<float>(height_), 10.0, 1000.0);
  glMatrixMode(GL_MODELVIEW);
  ModelCamera camera;
  camera.setSize(width_, height_);
  camera.setMode(1);
  camera.setRotation(rotation);
  camera.setZoom(translation.z);
  // The pan is truncated to whole pixels, e.g. x 12.7 becomes 12.
  camera.setPan(static_cast<int>(translation.x), static_cast<int>(translation.y));
  camera.apply();
  // Cleared after the camera is applied, so the frame starts empty with that camera set.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

Picture View::finish() {
  // Waits for the drawing to end before reading back; the matrices saved here are the ones
  // project() uses.
  glFinish();
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView_);
  glGetDoublev(GL_PROJECTION_MATRIX, projection_);
  glGetIntegerv(GL_VIEWPORT, viewport_);

  Picture pic;
  // Only the base part is assigned, so pic keeps its top-left at().
  static_cast<testsupport::Picture&>(pic) = testsupport::Picture::read(GL_COLOR_ATTACHMENT0, width_, height_);

  // Back to the test context's own buffer and state.
  glDisable(GL_LIGHTING);
  glDisable(GL_LIGHT0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  // Texturing is switched off too, though begin does not switch it on.
  glDisable(GL_TEXTURE_2D);
  gl<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")(GL_FRAMEBUFFER, 0);
  return pic;
}

std::array<double, 2> View::project(const Grael::Vector3& p) const {
  double x = 0, y = 0, z = 0;
  gluProject(p.x, p.y, p.z, modelView_, projection_, viewport_, &x, &y, &z);
  // gluProject counts y from the bottom; with height 480, y 100 becomes 380.
  return {x, height_ - y};
}

}  // namespace sampleface
