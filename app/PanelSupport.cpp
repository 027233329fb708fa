#include "app/PanelSupport.h"

#include "app/Frame.h"

#include <wx/weakref.h>
#include <wx/window.h>

#include <utility>

namespace panels {

wxFont panelFont() { return wxFont(12, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false); }

wxSize inputPanelMinSize(const wxWindow* panel) {
  // A choice label of twenty characters with its radio mark.
  constexpr int kCharacters = 23;
  const wxFont font = panelFont();
  int width = 0;
  int height = 0;
  panel->GetTextExtent(wxString('M', kCharacters), &width, &height, nullptr, nullptr, &font);
  return wxSize(width, 1);
}

wxWindow* childNamed(wxWindow* panel, const char* name) {
  for (wxWindow* child : panel->GetChildren())
    if (child->GetName() == name) return child;
  return nullptr;
}

namespace {

// Set while the work of a click runs. A message box it shows is modal, and its
// loop handles whatever is queued: a second click waiting there would open a
// second box over the first.
bool clickRunning = false;

}  // namespace

void afterClick(Frame* frame, wxCommandEvent& event, std::function<void()> work) {
  wxWindow* source = wxDynamicCast(event.GetEventObject(), wxWindow);
  const bool fromControl = source != nullptr;
  wxWeakRef<wxWindow> alive(source);
  frame->CallAfter([alive, fromControl, work = std::move(work)] {
    if (fromControl && !alive) return;
    if (clickRunning) return;
    clickRunning = true;
    struct Done {
      ~Done() { clickRunning = false; }
    } done;
    work();
  });
}

}  // namespace panels
