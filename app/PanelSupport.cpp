#include "app/PanelSupport.h"

#include "app/Frame.h"

#include <wx/weakref.h>
#include <wx/window.h>

#include <utility>

namespace panels {

wxFont panelFont() { return wxFont(12, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false); }

wxWindow* childNamed(wxWindow* panel, const char* name) {
  for (wxWindow* child : panel->GetChildren())
    if (child->GetName() == name) return child;
  return nullptr;
}

void afterClick(Frame* frame, wxCommandEvent& event, std::function<void()> work) {
  wxWindow* source = wxDynamicCast(event.GetEventObject(), wxWindow);
  const bool fromControl = source != nullptr;
  wxWeakRef<wxWindow> alive(source);
  frame->CallAfter([alive, fromControl, work = std::move(work)] {
    if (fromControl && !alive) return;
    work();
  });
}

}  // namespace panels
