#pragma once
// Showing the main window as a desktop does: the window manager places,
// sizes and decorates it a while after it is asked to show, on a busy
// desktop later than any fixed wait.

#include "app/Frame.h"
#include "support/WxTestEnv.h"

#include <wx/panel.h>

#include <algorithm>

namespace apptest {

// Whether the frame is on screen and laid out for the size it has.
inline bool laidOutOnScreen(const Frame* frame) {
  return frame->IsShownOnScreen() && frame->mainPanel->GetSize() == frame->GetClientSize();
}

// Shows the frame and pumps until it is on screen at the size it was made
// with (or at its smallest size, measured once it is on screen, when that is
// larger), decorations added, and laid out for it. False when it never is.
inline bool showSettled(Frame* frame) {
  const wxSize made = frame->GetSize();
  frame->Show(true);
  return testsupport::pumpEvents(30000, [&] {
    if (!frame->smallestSizeMeasured() || !laidOutOnScreen(frame)) return false;
    const wxSize least = frame->GetMinSize();
    return frame->GetSize() == wxSize(std::max(made.x, least.x), std::max(made.y, least.y));
  });
}

}  // namespace apptest
