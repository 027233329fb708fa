#include "app/PanelSupport.h"

#include "app/ConversationController.h"
#include "app/Frame.h"
#include "app/MyTimeCtrl.h"
#include "platform/WrittenNumber.h"

#include <wx/button.h>
#include <wx/clntdata.h>
#include <wx/fontenum.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace panels {

namespace {

const char* const kFixedPitchFace = "DejaVu Sans Mono";

}  // namespace


wxFont fixedPitchFont(int points) {
  static const bool installed = wxFontEnumerator::IsValidFacename(kFixedPitchFace);
  return wxFont(points, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                installed ? wxString(kFixedPitchFace) : wxString());
}

wxFont panelFont() { return fixedPitchFont(12); }

namespace {

// The lines of each glucose question that the smallest panel has room for.
constexpr int kQuestionLines = 3;
// The answers of the longest choice it has room for.
constexpr int kChoices = 4;

}  // namespace

int questionBoxHeight(const wxWindow* window, const wxFont& font, int lines) {
  int charWidth = 0;
  int lineHeight = 0;
  window->GetTextExtent("M", &charWidth, &lineHeight, nullptr, nullptr, &font);
  // The box's frame and its inner margins.
  constexpr int kFrame = 8;
  return lines * lineHeight + kFrame;
}

namespace {

const char* const kMeasuredSubmit = "MEASURED_SUBMIT";
const char* const kMeasuredContinue = "MEASURED_CONTINUE";
const char* const kMeasuredInput = "MEASURED_INPUT";
const char* const kMeasuredChoice = "MEASURED_CHOICE";
const char* const kMeasuredTime = "MEASURED_TIME";
const char* const kMeasuredHint = "MEASURED_HINT";

// A choice label of twenty characters.
const wxString kLongestLabel('M', 20);

}  // namespace

wxWindow* makeMeasuringPanel(wxWindow* parent) {
  auto* panel = new wxPanel(parent, wxID_ANY, wxPoint(-10000, -10000), wxSize(400, 400), wxNO_BORDER, "MEASURING");
  panel->SetFont(panelFont());
  const auto made = [](wxWindow* control) { control->SetFont(panelFont()); };
  made(new wxButton(panel, wxID_ANY, "Submit", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                    kMeasuredSubmit));
  made(new wxButton(panel, wxID_ANY, "Continue", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                    kMeasuredContinue));
  made(new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                      kMeasuredInput));
  made(new wxRadioButton(panel, wxID_ANY, kLongestLabel, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                         kMeasuredChoice));
  made(new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, kMeasuredHint));
  auto* time = new MyTimeCtrl(panel, wxID_ANY, "12:00:00 AM");
  time->SetName(kMeasuredTime);
  made(time);
  return panel;
}

wxSize smallestPanelSize(wxWindow* measuringPanel) {
  const wxFont font = panelFont();
  int textWidth = 0;
  measuringPanel->GetTextExtent(kLongestLabel + "MMM", &textWidth, nullptr, nullptr, nullptr, &font);
  const auto best = [measuringPanel](const char* name) {
    wxWindow* control = childNamed(measuringPanel, name);
    if (!control) return wxSize(0, 0);
    control->InvalidateBestSize();
    return control->GetBestSize();
  };
  const wxSize submit = best(kMeasuredSubmit);
  const wxSize next = best(kMeasuredContinue);
  const wxSize input = best(kMeasuredInput);
  const wxSize radio = best(kMeasuredChoice);
  const wxSize time = best(kMeasuredTime);
  const int question = questionBoxHeight(measuringPanel, font, kQuestionLines);

  const int width = std::max({textWidth, submit.x, next.x, input.x, radio.x, time.x});
  // A refused step count or level adds the line that says what is expected,
  // wrapped at the panel's width, below its input.
  int hint = 0;
  if (auto* line = wxDynamicCast(childNamed(measuringPanel, kMeasuredHint), wxStaticText)) {
    for (const char* text : {kStepsHint, kGlucoseHint}) {
      line->SetLabel(wxGetTranslation(text));
      line->Wrap(width);
      line->InvalidateBestSize();
      hint = std::max(hint, line->GetBestSize().y);
    }
  }
  const int height = std::max({next.y, input.y + hint + submit.y, kChoices * radio.y + submit.y,
                               2 * question + time.y + input.y + hint + submit.y});
  return wxSize(width, height);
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

const char* const kEntryHintName = "ENTRY_HINT";
const char* const kStepsHint = "Please type the number of steps, 1 to 200,000, such as 8500.";
const char* const kGlucoseHint = "Please type your blood glucose level, 10 to 1,000, such as 120.";

namespace {

// The line that says what an input expects, wrapped at the width of the
// panel it is on whenever that width changes.
class EntryHint : public wxStaticText {
 public:
  explicit EntryHint(wxWindow* panel)
      : wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, kEntryHintName) {
    SetFont(panelFont());
    panel->Bind(wxEVT_SIZE, &EntryHint::onPanelSize, this);
  }
  ~EntryHint() override {
    if (GetParent()) GetParent()->Unbind(wxEVT_SIZE, &EntryHint::onPanelSize, this);
  }

  void setText(const wxString& text) {
    text_ = text;
    wrappedAt_ = -1;
    wrap();
  }

 private:
  void onPanelSize(wxSizeEvent& event) {
    event.Skip();  // the panel's layout follows, with the new lines
    wrap();
  }
  void wrap() {
    const int width = GetParent()->GetClientSize().x;
    if (width == wrappedAt_) return;
    wrappedAt_ = width;
    SetLabel(text_);
    if (width > 0) Wrap(width);
    InvalidateBestSize();
  }

  wxString text_;
  int wrappedAt_ = -1;
};

bool isControlCharacter(wxUint32 c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; }

bool isBlank(wxUint32 c) {
  return c == ' ' || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Characters that show nothing themselves but hide where a word ends or turn
// the text around it: zero-width space, word joiner, byte-order mark, and the
// direction embeddings, overrides and isolates. (The zero-width joiner and
// non-joiner stay: some scripts need them to write a name.)
bool isHidingCharacter(wxUint32 c) {
  return c == 0x200b || c == 0x2060 || c == 0xfeff || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

void limitEntryLength(wxTextCtrl* input) {
  // The text as it last stood within the limit.
  auto held = std::make_shared<wxString>(input->GetValue());
  input->Bind(wxEVT_TEXT, [input, held](wxCommandEvent& event) {
    event.Skip();
    const wxString now = input->GetValue();
    const std::size_t limit = kMaxEntryLength;
    if (now.length() <= limit) {
      *held = now;
      return;
    }
    // What was put in: all between the start and the end that the text
    // still shares with what it held. As much of it as fits is kept.
    const wxString& before = *held;
    std::size_t start = 0;
    while (start < before.length() && start < now.length() && before[start] == now[start]) ++start;
    std::size_t end = 0;
    while (end < before.length() - start && end < now.length() - start &&
           before[before.length() - 1 - end] == now[now.length() - 1 - end])
      ++end;
    const std::size_t room = limit > start + end ? limit - start - end : 0;
    const wxString inserted = now.Mid(start, now.length() - start - end).Left(room);
    const wxString cut = now.Left(start) + inserted + now.Right(end);
    input->ChangeValue(cut);
    *held = cut;
    // The insertion point follows what was kept, once the toolkit has
    // finished the insertion that it is in.
    const long cursor = static_cast<long>(start + inserted.length());
    input->SetInsertionPoint(cursor);
    wxWeakRef<wxTextCtrl> alive(input);
    input->CallAfter([alive, cursor] {
      if (alive) alive->SetInsertionPoint(cursor);
    });
  });
}

namespace {

// Whether an entry that could not be saved still stands as it was offered for
// retyping: it has not changed, nor has the patient placed the cursor in it.
struct RetypingOffer : wxClientData {
  bool standing = false;
};

// After a save that failed: the entry stays as typed, selected, with the
// focus in it, so that what is typed next takes its place.
void offerRetyping(wxTextCtrl* input) {
  if (!input) return;
  // The selection does not hold by itself: text selected anywhere else on the
  // display (in another program, say, while this window is not the active
  // one) takes the X selection and with it this one. It is made again when
  // the focus comes back to the entry and when a character is typed into it,
  // until the entry changes or the patient places the cursor in it.
  auto* offer = dynamic_cast<RetypingOffer*>(input->GetClientObject());
  if (!offer) {
    offer = new RetypingOffer;
    input->SetClientObject(offer);
    input->Bind(wxEVT_SET_FOCUS, [input, offer](wxFocusEvent& event) {
      event.Skip();
      if (offer->standing) input->SelectAll();
    });
    // Before the toolkit handles the key: a character then takes the place
    // of the whole entry; a key that moves the cursor or deletes edits it.
    input->Bind(wxEVT_KEY_DOWN, [input, offer](wxKeyEvent& event) {
      event.Skip();
      if (!offer->standing) return;
      if (event.GetUnicodeKey() >= ' ' && !event.HasAnyModifiers()) {
        input->SelectAll();
        return;
      }
      switch (event.GetKeyCode()) {
        case WXK_LEFT: case WXK_RIGHT: case WXK_UP: case WXK_DOWN: case WXK_HOME: case WXK_END:
        case WXK_BACK: case WXK_DELETE: case WXK_NUMPAD_LEFT: case WXK_NUMPAD_RIGHT: case WXK_NUMPAD_UP:
        case WXK_NUMPAD_DOWN: case WXK_NUMPAD_HOME: case WXK_NUMPAD_END: case WXK_NUMPAD_DELETE:
          offer->standing = false;
          break;
        default:
          break;
      }
    });
    input->Bind(wxEVT_LEFT_DOWN, [offer](wxMouseEvent& event) {
      event.Skip();
      offer->standing = false;
    });
    input->Bind(wxEVT_TEXT, [offer](wxCommandEvent& event) {
      event.Skip();
      offer->standing = false;
    });
  }
  input->SetFocus();
  input->SelectAll();
  offer->standing = true;
}

}  // namespace

void saveEntry(ConversationController* controller, const std::string& subject, wxTextCtrl* input,
               const std::function<void()>& save) {
  // A save that goes on with the conversation takes the panel, the entry
  // with it, down.
  wxWeakRef<wxTextCtrl> typed(input);
  if (!controller->step(subject, save)) offerRetyping(typed);
}

void refuseEntry(Frame* frame, wxTextCtrl* input, const wxString& expected) {
  input->Clear();
  wxWindow* panel = frame->inputPanel;
  auto* hint = dynamic_cast<EntryHint*>(childNamed(panel, kEntryHintName));
  if (!hint) {
    hint = new EntryHint(panel);
    // Just below the input.
    std::size_t index = 0;
    for (const wxSizerItem* item : frame->inputSizer->GetChildren()) {
      ++index;
      if (item->GetWindow() == input) break;
    }
    frame->inputSizer->Insert(index, hint, 0, wxEXPAND, 0);
  }
  hint->SetForegroundColour(frame->messageText->GetForegroundColour());
  hint->setText(expected);
  panel->Layout();
  input->SetFocus();
}

std::optional<int> wholeNumberEntry(Frame* frame, wxTextCtrl* input, const char* hint, int min, int max) {
  const std::optional<int> number = platform::parseWrittenNumber(input->GetValue().utf8_string());
  if (number && *number >= min && *number <= max) return number;
  refuseEntry(frame, input, wxGetTranslation(hint));
  return std::nullopt;
}

std::string cleanedName(const wxString& typed) {
  wxString kept;
  bool controlRun = false;
  for (const wxUniChar c : typed) {
    const wxUint32 code = c.GetValue();
    if (isHidingCharacter(code)) continue;
    if (isControlCharacter(code)) {
      controlRun = true;
      continue;
    }
    // A run of control characters between two words is one blank; next to
    // a blank, or at either end, it is nothing.
    if (controlRun && !kept.empty() && !isBlank(code) && !isBlank(kept.Last().GetValue())) kept += ' ';
    controlRun = false;
    kept += c;
  }
  std::size_t begin = 0;
  std::size_t end = kept.length();
  while (begin < end && isBlank(kept[begin].GetValue())) ++begin;
  while (end > begin && isBlank(kept[end - 1].GetValue())) --end;
  return kept.Mid(begin, end - begin).utf8_string();
}

}  // namespace panels
