#include "app/View.h"

#include "app/Frame.h"
#include "app/Settings.h"

#include <wx/dcclient.h>

#include <GL/gl.h>
#include <GL/glu.h>

// clang-format off
wxBEGIN_EVENT_TABLE(View, wxGLCanvas)
  EVT_SIZE(View::onSize)
  EVT_PAINT(View::onPaint)
  EVT_ERASE_BACKGROUND(View::onEraseBackground)
  EVT_IDLE(View::onIdle)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// The toolkit's default attributes plus a depth buffer, which the face needs.
wxGLAttributes canvasAttributes() {
  wxGLAttributes attrs;
  attrs.PlatformDefaults().Defaults().EndList();
  return attrs;
}

}  // namespace

View::View(wxWindow* parent, Frame* owner_, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
           const wxString& name)
    : wxGLCanvas(parent, canvasAttributes(), id, pos, size, style, name), owner(owner_) {
  context_ = std::make_unique<wxGLContext>(this);
  fapFile = settings::readText("MPEG-4/Initial-FAP", "Faps/joy.fap").utf8_string();
  fdpFile = settings::readText("MPEG-4/Initial-FDP", "ivola.fdp").utf8_string();
  fdpPath = settings::readText("MPEG-4/Initial-FDP-Path", "Faces/ivola/").utf8_string();
  if (makeCurrent()) initGL();
}

View::~View() = default;

bool View::makeCurrent() {
  if (!context_ || !context_->IsOK() || !IsShownOnScreen()) return false;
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

void View::setupProjection(int w, int h) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(30.0, static_cast<float>(w) / static_cast<float>(h), 10.0, 1000.0);
  glMatrixMode(GL_MODELVIEW);
}

void View::onSize(wxSizeEvent& event) {
  const wxSize client = GetClientSize();
  if (client.x > 0 && client.y > 0 && makeCurrent()) setupProjection(client.x, client.y);
  Refresh(true);
  event.Skip();
}

void View::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (!makeCurrent()) return;
  if (!glInitialised) {
    initGL();
    glInitialised = true;
    return;
  }
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SwapBuffers();
}

void View::onEraseBackground(wxEraseEvent&) {}

void View::onIdle(wxIdleEvent&) {}
