#pragma once
// The screen as the X server shows it under the window manager: its pixels,
// the pointer, and the top-level windows that the manager manages.

#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace screen {

// The pixels of a rectangle of the screen as the X server shows it (the root
// window, into which a compositing manager paints the windows).
struct ScreenShot {
  int width = 0;
  int height = 0;
  std::vector<unsigned long> pixels;

  static ScreenShot of(const wxRect& rect) {
    ScreenShot shot;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return shot;
    XImage* image = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y, rect.width, rect.height,
                              AllPlanes, ZPixmap);
    if (image) {
      shot.width = rect.width;
      shot.height = rect.height;
      for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) shot.pixels.push_back(XGetPixel(image, x, y));
      XDestroyImage(image);
    }
    XCloseDisplay(display);
    return shot;
  }

  // Pixels that differ outside `skip` (in the shot's coordinates).
  int differingPixels(const ScreenShot& other, const wxRect& skip) const {
    if (other.pixels.size() != pixels.size()) return static_cast<int>(std::max(pixels.size(), other.pixels.size()));
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * width + x;
        n += pixels[i] != other.pixels[i] && !skip.Contains(x, y);
      }
    return n;
  }

  // Kept as NAME.ppm in the folder named by PARLEX_SHOTS, when set.
  void keep(const std::string& name) const {
    const char* folder = std::getenv("PARLEX_SHOTS");
    if (!folder || pixels.empty()) return;
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (unsigned long p : pixels) {
      ppm += static_cast<char>((p >> 16) & 0xff);
      ppm += static_cast<char>((p >> 8) & 0xff);
      ppm += static_cast<char>(p & 0xff);
    }
    testsupport::writeFile(std::string(folder) + "/" + name + ".ppm", ppm);
  }
};

// Moves the pointer to the middle of the window, as a patient's hand does
// before a click: what appears under the pointer then sets its cursor.
inline void pointAt(wxWindow* window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const wxRect rect = window->GetScreenRect();
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, rect.x + rect.width / 2,
               rect.y + rect.height / 2);
  XCloseDisplay(display);
  testsupport::pumpEvents(100);
}

// How many pixels of the shot are within `tolerance` of the colour in each component.
inline int pixelsNear(const ScreenShot& shot, const wxColour& colour, int tolerance) {
  int n = 0;
  for (unsigned long p : shot.pixels) {
    const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    n += std::abs(r - colour.Red()) <= tolerance && std::abs(g - colour.Green()) <= tolerance &&
         std::abs(b - colour.Blue()) <= tolerance;
  }
  return n;
}

// How many pixels of the shot are nearer to `colour` than to any of `others`
// (the background, other colours the text may have been drawn in): the
// strokes of a text drawn in `colour`, however thin its font draws them, not
// only the pixels that its anti-aliasing leaves at the full colour.
inline int pixelsNearer(const ScreenShot& shot, const wxColour& colour, std::initializer_list<wxColour> others) {
  const auto distance = [](unsigned long p, const wxColour& c) {
    const int r = static_cast<int>((p >> 16) & 0xff) - c.Red(), g = static_cast<int>((p >> 8) & 0xff) - c.Green(),
              b = static_cast<int>(p & 0xff) - c.Blue();
    return r * r + g * g + b * b;
  };
  int n = 0;
  for (unsigned long p : shot.pixels) {
    const int own = distance(p, colour);
    n += std::all_of(others.begin(), others.end(), [&](const wxColour& other) { return own < distance(p, other); });
  }
  return n;
}

// A top-level window of the screen: its title and the rectangle of its
// inside (the manager's frame and title bar around it not counted).
struct ManagedWindow {
  unsigned long id = 0;
  std::string title;
  wxRect rect;
  unsigned long transientFor = 0;
};

// The windows that the window manager manages, oldest first.
inline std::vector<ManagedWindow> managedWindows() {
  std::vector<ManagedWindow> found;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return found;
  const Window root = DefaultRootWindow(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success && data) {
    const Window* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      ManagedWindow w;
      w.id = windows[i];
      unsigned char* name = nullptr;
      Atom nameType = None;
      int nameFormat = 0;
      unsigned long length = 0;
      unsigned long rest = 0;
      if (XGetWindowProperty(display, windows[i], XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                             XInternAtom(display, "UTF8_STRING", False), &nameType, &nameFormat, &length, &rest,
                             &name) == Success && name) {
        w.title.assign(reinterpret_cast<const char*>(name), length);
        XFree(name);
      }
      XWindowAttributes attributes;
      int x = 0;
      int y = 0;
      Window child = None;
      if (XGetWindowAttributes(display, windows[i], &attributes) &&
          XTranslateCoordinates(display, windows[i], root, 0, 0, &x, &y, &child))
        w.rect = wxRect(x, y, attributes.width, attributes.height);
      Window owner = None;
      if (XGetTransientForHint(display, windows[i], &owner)) w.transientFor = owner;
      found.push_back(w);
    }
    XFree(data);
  }
  XCloseDisplay(display);
  return found;
}

// The managed window titled `title`, if there is one (id 0 otherwise).
inline ManagedWindow managedWindowTitled(const std::string& title) {
  for (const ManagedWindow& w : managedWindows())
    if (w.title == title) return w;
  return ManagedWindow();
}

}  // namespace screen
