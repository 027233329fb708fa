#include "app/View.h"

#include "app/Frame.h"
#include "app/Settings.h"
#include "engine/MeshManager.h"
#include "engine/ModelCamera.h"
#include "engine/Renderer.h"
#include "face/FDP.h"
#include "face/FaceBase.h"
#include "player/framework/Face.h"
#include "player/framework/Task.h"

#include <wx/app.h>
#include <wx/dcclient.h>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

// clang-format off
wxBEGIN_EVENT_TABLE(View, wxGLCanvas)
  EVT_SIZE(View::onSize)
  EVT_PAINT(View::onPaint)
  EVT_ERASE_BACKGROUND(View::onEraseBackground)
  EVT_IDLE(View::onIdle)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

constexpr double kFieldOfView = 30.0;
constexpr double kNearPlane = 10.0;
constexpr double kFarPlane = 1000.0;
constexpr float kStartZoom = -700.0f;
// The share of the view's width and height that the whole head may take at
// most: the rest is a margin around it.
constexpr double kHeadShare = 0.9;

// RGBA, double buffered, with a depth buffer; no multisampling is asked for,
// so that software renderers and ordinary drivers alike grant it. Throws when
// the display has no such visual (the frame then reports that the OpenGL
// window cannot be made).
wxGLAttributes canvasAttributes() {
  wxGLAttributes attrs;
  attrs.PlatformDefaults().RGBA().DoubleBuffer().Depth(16).EndList();
  if (!wxGLCanvas::IsDisplaySupported(attrs))
    throw std::runtime_error("no OpenGL visual with RGBA, double buffer and depth");
  return attrs;
}

}  // namespace

View::View(wxWindow* parent, Frame* owner_, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
           const wxString& name)
    : wxGLCanvas(parent, canvasAttributes(), id, pos, size, style, name), owner(owner_) {
  context_ = std::make_unique<wxGLContext>(this);
  SetCanFocus(false);
  fapFile = settings::readText("MPEG-4/Initial-FAP", "Faps/joy.fap").utf8_string();
  fdpFile = settings::readText("MPEG-4/Initial-FDP", "ivola.fdp").utf8_string();
  fdpPath = settings::readText("MPEG-4/Initial-FDP-Path", "Faces/ivola/").utf8_string();
  // The canvas is not realised yet, so no context can be current: OpenGL is
  // set up and the face loaded by the first paint.
}

View::~View() {
  if (face) {
    // The face's textures belong to this view's context: it is made current
    // even when the window is hidden, as long as the window is there.
    if (context_ && context_->IsOK() && GetXWindow()) context_->SetCurrent(*this);
    face->destroy();
    face = nullptr;
  }
  camera.reset();
}

bool View::isRunningTask() const { return face && face->isDispatching(); }

void View::endRunningTask() {
  if (face) face->endRunningTask();
}

bool View::makeCurrent() {
  if (!context_ || !context_->IsOK() || !IsShownOnScreen() || !GetXWindow()) return false;
  return context_->SetCurrent(*this);
}

void View::setInitialFdp(const std::string& file, const std::string& path) {
  fdpFile = file;
  fdpPath = path;
}

void View::setBackColor(const wxColour& colour) {
  if (makeCurrent()) glClearColor(colour.Red() / 255.0f, colour.Green() / 255.0f, colour.Blue() / 255.0f, 1.0f);
  Refresh(true);
}

void View::initGL() {
  glShadeModel(GL_SMOOTH);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glEnable(GL_CULL_FACE);
  const wxColour back = settings::backgroundColour();
  glClearColor(back.Red() / 255.0f, back.Green() / 255.0f, back.Blue() / 255.0f, 1.0f);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  SwapBuffers();
}

void View::loadFace() {
  // The old object goes first: its meshes, textures and sound state are
  // process-wide, and the new one loads into them.
  if (face) {
    face->destroy();
    face = nullptr;
  }
  face = new MirelApp::Face(this);
  if (!face->init()) {
    face->destroy();
    face = nullptr;
    std::cerr << "No face is shown: the face player did not start (the script-processor list \""
              << MirelApp::Face::kScriptProcessorList << "\" cannot be read)" << std::endl;
    return;
  }
  loadFDP(fdpFile, fdpPath);
  loadFAP(fapFile);
}

void View::loadFDP(const std::string& file, const std::string& folder) {
  if (!face) return;
  Task task("LOAD_FDP");
  task.parameters.push_back(file);
  task.parameters.push_back(folder);
  face->newTask(task);
  face->processQueue();
  // A load that failed before reading a file leaves no face definition.
  const std::shared_ptr<Mirel::FaceBase> base = face->getFace();
  const std::shared_ptr<Mirel::FDP> fdp = base ? base->getFDP() : nullptr;
  if (camera && fdp) {
    camera->setRotation(fdp->rotation);
    const Grael::Vector3 translation = fdp->getTranslation();
    camera->setZoom(translation.z);
    camera->setPan(static_cast<int>(translation.x), static_cast<int>(translation.y));
  }
  headMeasured_ = false;
  Refresh(true);
}

void View::loadFAP(const std::string& file) {
  if (!face) return;
  Task task("LOAD_FAP");
  task.parameters.push_back(file);
  face->newTask(task);
  Refresh(true);
}

void View::render() {
  if (!face) {
    // No face to draw: the view shows its clear colour at every size.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers();
    return;
  }
  if (!camera) {
    setupProjection();
    createCamera();
  }
  camera->apply();
  if (!headMeasured_) {
    measureHead();
    // The projection that fits it; the model-view matrix stays as applied.
    if (headMeasured_) setupProjection();
  }
  face->newTask(Task("RENDER_FRAME"));
  // The task is run by the next idle event; a paint alone does not bring one.
  wxWakeUpIdle();
}

wxSize View::drawingSize() const {
  const wxSize client = GetClientSize();
  return wxSize(std::max(client.x, 1), std::max(client.y, 1));
}

double View::fieldOfView() const {
  if (!headMeasured_) return kFieldOfView;
  const wxSize size = drawingSize();
  const double aspect = static_cast<double>(size.x) / size.y;
  // The head's reach across becomes a reach up or down through the aspect.
  const double reach = std::max(headUpDown_, headAcross_ / aspect) / kHeadShare;
  const double degrees = 2.0 * std::atan(reach) * 45.0 / std::atan(1.0);
  return std::clamp(degrees, kFieldOfView, 179.0);
}

void View::measureHead() {
  headMeasured_ = false;
  if (!face) return;
  Grael::Matrix4 cameraMatrix;
  glGetFloatv(GL_MODELVIEW_MATRIX, cameraMatrix.data());
  const RenderList& scene = face->getRenderList();
  const Grael::Matrix4 sceneMatrix = cameraMatrix * scene.getTransform().getLocalMatrix();
  double across = 0.0;
  double upDown = 0.0;
  bool any = false;
  for (const Grael::DrawablePtr& drawable : scene.getDrawables()) {
    const Grael::DeformableGeometry* mesh = Grael::MeshManager::getInstance()->getMesh(drawable->getMeshName());
    if (!mesh) continue;
    // As the renderer places it (an eye's turn about its pivot keeps it inside the head).
    const Grael::Matrix4 toEye = sceneMatrix * drawable->getTransform().getWorldMatrix();
    for (const Grael::Vector3& vertex : mesh->getDeformedVertices()) {
      const Grael::Vector3 p = toEye.transformPoint(vertex);
      // In front of the camera, which looks down -z.
      if (-p.z <= kNearPlane) continue;
      across = std::max(across, static_cast<double>(std::fabs(p.x) / -p.z));
      upDown = std::max(upDown, static_cast<double>(std::fabs(p.y) / -p.z));
      any = true;
    }
  }
  if (!any) return;
  headAcross_ = across;
  headUpDown_ = upDown;
  headMeasured_ = true;
}

void View::setupProjection() {
  const wxSize size = drawingSize();
  glViewport(0, 0, size.x, size.y);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(fieldOfView(), static_cast<float>(size.x) / static_cast<float>(size.y), kNearPlane, kFarPlane);
  glMatrixMode(GL_MODELVIEW);
  projectionPending_ = false;
}

void View::createCamera() {
  const wxSize size = drawingSize();
  camera = std::make_unique<ModelCamera>();
  camera->setSize(size.x, size.y);
  camera->setZoom(kStartZoom);
  camera->setMode(ModelCamera::kZoom);
}

void View::onSize(wxSizeEvent& event) {
  const bool current = makeCurrent();
  if (current)
    setupProjection();
  else
    projectionPending_ = true;
  // The camera needs no OpenGL until it is applied.
  if (!camera) {
    createCamera();
  } else {
    const wxSize size = drawingSize();
    camera->setSize(size.x, size.y);
    if (current) camera->apply();
  }
  Refresh(true);
  event.Skip();
}

void View::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (!makeCurrent()) return;
  if (projectionPending_) setupProjection();
  if (glInitialised) {
    render();
    return;
  }
  initGL();
  glInitialised = true;
  // Draws nothing: the repaints that the load asks for draw the face. The
  // face is loaded once the window has been drawn, so that a box the load
  // shows (a texture that cannot be read) stands over the window as it is,
  // not over one that the paint left undrawn.
  CallAfter([this] {
    if (!makeCurrent()) {
      glInitialised = false;  // the next paint tries again
      return;
    }
    loadFace();
  });
}

void View::onEraseBackground(wxEraseEvent&) {}

void View::onIdle(wxIdleEvent&) {
  // Most idle events find no task waiting: the context is made current only
  // for one that runs.
  if (!face || face->getQueue().empty()) return;
  makeCurrent();
  face->processQueue();
}
