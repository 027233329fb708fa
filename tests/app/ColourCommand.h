#pragma once
// The colour commands of the main window, answered as the colour dialog would.

#include "app/Frame.h"

#include <wx/colour.h>
#include <wx/event.h>

namespace testsupport {

// Runs the colour command `id` (ID_BACKGROUND_COLOUR or ID_FONT_COLOUR) with
// `colour` chosen in its dialog.
inline void chooseColour(Frame* frame, int id, const wxColour& colour) {
  static wxColour chosen;
  chosen = colour;
  const Frame::ColourChooser saved = Frame::colourChooser;
  Frame::colourChooser = [](wxWindow*, const wxString&, wxColour& c) {
    c = chosen;
    return true;
  };
  wxCommandEvent command(wxEVT_MENU, id);
  frame->ProcessWindowEvent(command);
  Frame::colourChooser = saved;
}

}  // namespace testsupport
