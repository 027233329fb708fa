#pragma once
// Reading the properties of X windows (the window manager's lists, a
// window's process id).

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace platform {

// The items of the 32-bit property `name` of `window`, of the type `type`
// (XA_WINDOW, XA_CARDINAL ...), at most `most` of them; empty when the window
// has no such property.
std::vector<unsigned long> windowProperty32(Display* display, Window window, const char* name, Atom type, long most);

// The text of the 8-bit STRING property `name` of `window`; empty when it has none.
std::string windowPropertyText(Display* display, Window window, const char* name);

}  // namespace platform
