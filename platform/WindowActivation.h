#pragma once
// Bringing another program's window to the front on the X display, as a
// desktop's window list does.

namespace platform {

// Asks the window manager of the display ($DISPLAY) to bring the topmost
// window of the process `pid` to the front and give it the focus (showing it
// again when it was minimised). False when the process has no window that
// the window manager knows, or there is no display or window manager to ask.
bool bringWindowOfProcessToFront(long pid);

}  // namespace platform
