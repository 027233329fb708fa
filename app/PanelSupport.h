#pragma once
// Helpers shared by the answer panels of the input panel.

#include <wx/event.h>
#include <wx/font.h>
#include <wx/string.h>

#include <functional>
#include <optional>
#include <string>

class ConversationController;
class Frame;
class wxTextCtrl;
class wxWindow;
class wxSize;

namespace panels {

// A fixed-pitch font of `points` points. Its face is DejaVu Sans Mono, which
// scripts/setup installs and Debian's fontconfig brings, wherever it is
// installed: the window's smallest size and the lines of its texts are laid
// out for its metrics, which another machine's "monospace" (Noto Sans Mono
// draws taller lines) would not hold at the default size. Elsewhere, the
// machine's fixed-pitch face.
wxFont fixedPitchFont(int points);

// The font of every answer panel's controls: 12 points, fixed pitch.
wxFont panelFont();

// The smallest size of the input panel, whatever answer panel it holds: as
// wide as the widest of their controls, and at least twenty-three characters
// of their font (a choice of twenty with its radio mark); as tall as the
// tallest of them, the glucose panel with two questions of three lines each.
// The same for every panel, so that neither the panel shown nor its length
// changes the size of the face beside it or pushes the message below the
// window.
//
// It is measured on the controls of the answer panels made as the panels make
// them, on a panel of their own (makeMeasuringPanel) that stands outside the
// visible part of `parent`. GTK gives a control its size for the panels' font
// only once it has shown a frame with it: until then the size is an estimate.
wxWindow* makeMeasuringPanel(wxWindow* parent);
wxSize smallestPanelSize(wxWindow* measuringPanel);

// The height of a read-only question box of the panels that shows `lines`
// lines of `font` whole.
int questionBoxHeight(const wxWindow* window, const wxFont& font, int lines);

// The first child of `panel` with the window name, in creation order.
wxWindow* childNamed(wxWindow* panel, const char* name);

// A handler that moves the conversation on destroys the very button whose click
// it handles, which GTK must not see happen inside the click. The work runs
// once the click has returned, and only while the clicked control still exists
// (a second click on the same button before then is dropped) and no other
// click's work is running (which shows a box whose loop would run it).
void afterClick(Frame* frame, wxCommandEvent& event, std::function<void()> work);

// The most characters that a name or number input takes.
constexpr int kMaxEntryLength = 200;

// Keeps the input at kMaxEntryLength characters. What is typed, pasted or
// dropped into it beyond that is cut where the input is full (the toolkit's
// own limit would drop a paste whole).
void limitEntryLength(wxTextCtrl* input);

// Saves what was typed in `input` as the controller's step `subject`. After a
// save that failed, the entry stays as typed, selected, with the focus in it,
// so that what is typed next takes its place.
void saveEntry(ConversationController* controller, const std::string& subject, wxTextCtrl* input,
               const std::function<void()>& save);

// The step counts and glucose levels (mg/dL) taken: what a pedometer counts
// in a day, what a meter reads.
constexpr int kMinSteps = 1;
constexpr int kMaxSteps = 200000;
constexpr int kMinGlucose = 10;
constexpr int kMaxGlucose = 1000;

// The window name of the line that says what an input expects, and what it
// says on the step-count and the glucose panel.
extern const char* const kEntryHintName;
extern const char* const kStepsHint;
extern const char* const kGlucoseHint;

// An entry that is no answer: the input is emptied and keeps the focus, and a
// line below it, in the panel's font and the window's font colour, says what
// is expected (one line, however often the entry is refused).
void refuseEntry(Frame* frame, wxTextCtrl* input, const wxString& expected);

// The whole number typed in `input`, written as people write numbers; none
// when there is no such number or it lies outside `min` to `max`, and then the
// entry is refused with the translation of `hint`.
std::optional<int> wholeNumberEntry(Frame* frame, wxTextCtrl* input, const char* hint, int min, int max);

// A name or a physician number as typed, as it is kept: without the blanks
// around it, each run of control characters (tabs, line breaks and the like)
// between words as one blank, and without the invisible characters that hide
// or reorder text (zero-width spaces, byte-order marks, direction overrides,
// embeddings and isolates). Empty when nothing else was typed.
std::string cleanedName(const wxString& typed);

}  // namespace panels
