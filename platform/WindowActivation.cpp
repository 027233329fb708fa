#include "platform/WindowActivation.h"

#include "platform/XWindowProperty.h"

#include <X11/Xatom.h>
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

// Whether the window belongs to the process `pid` of this machine.
bool ofProcess(Display* display, Window window, long pid) {
  const std::vector<unsigned long> owner = windowProperty32(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
  if (owner.size() != 1 || static_cast<long>(owner[0]) != pid) return false;
  const std::string machine = windowPropertyText(display, window, "WM_CLIENT_MACHINE");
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
    std::vector<unsigned long> windows = windowProperty32(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 65536);
    if (windows.empty()) windows = windowProperty32(display, root, "_NET_CLIENT_LIST", XA_WINDOW, 65536);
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
