#pragma once
// The OpenGL window in the upper left of the main frame that shows the face.
// It owns the face application object and the camera, loads the face with a
// LOAD_FDP and a LOAD_FAP task, places the camera from the face's head pose,
// posts a RENDER_FRAME on every paint and runs one queued task per idle event.
//
// Under GTK the canvas's context can be made current only once the canvas is
// realised and shown, and the view is hidden during the intro clip. So the
// face is loaded at the first paint that has a current context; size events
// that come earlier create the camera and leave the projection to that paint.

#include <wx/glcanvas.h>

#include <memory>
#include <string>

class Frame;
class ModelCamera;
namespace MirelApp {
class Face;
}

class View : public wxGLCanvas {
 public:
  View(wxWindow* parent, Frame* owner, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
       const wxString& name);
  // Lets go of the face application object while the context still exists.
  ~View() override;

  // Face files for the next loadFace(); nothing is loaded here.
  void setInitialFdp(const std::string& fdpFile, const std::string& fdpPath);
  // The clear colour (components / 255); repaints.
  void setBackColor(const wxColour& colour);

  // Fixed OpenGL state: shading, culling, clear colour from the settings, depth
  // test and lighting; clears and presents once.
  void initGL();
  // Replaces the face application object (the old one goes first) and gives
  // the new one the face files; no face when it does not start.
  void loadFace();
  // LOAD_FDP, run now; the camera placed from the loaded head pose.
  void loadFDP(const std::string& file, const std::string& folder);
  // LOAD_FAP, run at once.
  void loadFAP(const std::string& file);
  // Applies the camera and posts a RENDER_FRAME, drawn by the next idle event.
  void render();

  // A task of the face application object runs further up the stack (a
  // script processor's program or a playback, handling events meanwhile).
  bool isRunningTask() const;
  // Asks that task to end as soon as it can.
  void endRunningTask();

  // The face takes no keys: it is no stop of Tab, which would show nothing
  // there, and a click on it leaves the focus where it is.
  bool AcceptsFocus() const override { return false; }

  // Makes this view's context current; false while the window cannot take it
  // (not yet realised, or not shown).
  bool makeCurrent();
  wxGLContext* context() const { return context_.get(); }
  // A size event came while no context could be current: the next paint sets
  // the viewport and projection.
  bool projectionPending() const { return projectionPending_; }
  // The vertical field of view of the projection, in degrees: 30, or wider
  // where the whole head would not fit the view's shape at 30.
  double fieldOfView() const;

  Frame* owner;
  std::unique_ptr<ModelCamera> camera;
  // Null when there is none or it did not start. Never deleted directly: see
  // MirelApp::Face::destroy().
  MirelApp::Face* face = nullptr;
  std::string fapFile;
  std::string fdpFile;
  std::string fdpPath;
  bool glInitialised = false;

 private:
  void onSize(wxSizeEvent& event);
  void onPaint(wxPaintEvent& event);
  void onEraseBackground(wxEraseEvent& event);
  void onIdle(wxIdleEvent& event);
  // The client size, each side at least 1 (a minimised window has none).
  wxSize drawingSize() const;
  // Viewport and the perspective for the client size (fieldOfView()).
  void setupProjection();
  // How far the loaded head reaches from the line of sight under the camera
  // in the current model-view matrix, as the tangents of the half angles it
  // takes across and up or down; nothing without a face or its meshes.
  void measureHead();
  // The camera for the client size, first at zoom -700, not applied.
  void createCamera();

  std::unique_ptr<wxGLContext> context_;
  bool projectionPending_ = false;
  // The head's reach (measureHead); measured again once a face is loaded or
  // the camera placed anew.
  bool headMeasured_ = false;
  double headAcross_ = 0.0;
  double headUpDown_ = 0.0;

  wxDECLARE_EVENT_TABLE();
};
