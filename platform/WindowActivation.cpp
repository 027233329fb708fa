#include "platform/WindowActivation.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace platform {
namespace {

// While it lives, errors of the X server (a window that has just gone) are
// taken as failed requests instead of ending the process. The handler is the
// process's one; the one before is put back.
class IgnoredXErrors {
 public:
  IgnoredXErrors() : previous_(XSetErrorHandler(ignore)) {}
  ~IgnoredXErrors() { XSetErrorHandler(previous_); }

 private:
  static int ignore(Display*, XErrorEvent*) { return 0; }
  int (*previous_)(Display*, XErrorEvent*);
};

std::vector<unsigned long> longsProperty(Display* display, Window window, const char* name, Atom type,
                                         long most) {
  std::vector<unsigned long> values;
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, most, False, type, &actualType,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

std::string textProperty(Display* display, Window window, const char* name) {
  std::string text;
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 256, False, XA_STRING, &actualType,
                         &format, &count, &after, &data) == Success &&
      data && format == 8)
    text.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return text;
}

// Whether the window belongs to the process `pid` of this machine.
bool ofProcess(Display* display, Window window, long pid) {
  const std::vector<unsigned long> owner = longsProperty(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
  if (owner.size() != 1 || static_cast<long>(owner[0]) != pid) return false;
  const std::string machine = textProperty(display, window, "WM_CLIENT_MACHINE");
  char host[HOST_NAME_MAX + 1] = {};
  return machine.empty() || gethostname(host, sizeof host - 1) != 0 || machine == host;
}

// The X server's time now, read as the time of a change to a window of our
// own, as the window manager compares it with the times of the patient's
// last clicks and keys.
Time serverTime(Display* display) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent,
                                      InputOnly, CopyFromParent, CWEventMask, &attributes);
  const Atom stamp = XInternAtom(display, "PARLEX_TIME_STAMP", False);
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  XWindowEvent(display, window, PropertyChangeMask, &event);
  XDestroyWindow(display, window);
  return event.xproperty.time;
}

}  // namespace

bool bringWindowOfProcessToFront(long pid) {
  if (pid <= 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool asked = false;
  {
    IgnoredXErrors errors;
    const Window root = DefaultRootWindow(display);
    // Bottom to top: the process's topmost window is the last of it.
    std::vector<unsigned long> windows = longsProperty(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 65536);
    if (windows.empty()) windows = longsProperty(display, root, "_NET_CLIENT_LIST", XA_WINDOW, 65536);
    Window target = None;
    for (auto window = windows.rbegin(); window != windows.rend() && target == None; ++window)
      if (ofProcess(display, *window, pid)) target = *window;
    if (target != None) {
      XEvent request{};
      request.xclient.type = ClientMessage;
      request.xclient.window = target;
      request.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
      request.xclient.format = 32;
      request.xclient.data.l[0] = 1;  // asked for by a program
      request.xclient.data.l[1] = static_cast<long>(serverTime(display));
      request.xclient.data.l[2] = None;
      asked = XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request) != 0;
      XSync(display, False);
    }
  }
  XCloseDisplay(display);
  return asked;
}

}  // namespace platform
