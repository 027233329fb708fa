#pragma once
// The OpenGL window in the upper left of the main frame that shows the face.

#include <wx/glcanvas.h>

#include <memory>
#include <string>

class Frame;

class View : public wxGLCanvas {
 public:
  View(wxWindow* parent, Frame* owner, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
       const wxString& name);
  ~View() override;

  void setInitialFdp(const std::string& fdpFile, const std::string& fdpPath);
  void setBackColor(const wxColour& colour);

  // Fixed OpenGL state: shading, culling, clear colour from the settings, depth
  // test and lighting; clears and presents once.
  void initGL();

  // Makes this view's context current; false while the window cannot take it
  // (not yet realised).
  bool makeCurrent();
  wxGLContext* context() const { return context_.get(); }

  Frame* owner;
  std::string fapFile;
  std::string fdpFile;
  std::string fdpPath;
  bool glInitialised = false;

 private:
  void onSize(wxSizeEvent& event);
  void onPaint(wxPaintEvent& event);
  void onEraseBackground(wxEraseEvent& event);
  void onIdle(wxIdleEvent& event);
  void setupProjection(int w, int h);

  std::unique_ptr<wxGLContext> context_;

  wxDECLARE_EVENT_TABLE();
};
