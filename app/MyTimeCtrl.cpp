#include "app/MyTimeCtrl.h"

#include <algorithm>
#include <cstdio>

// ---------------------------------------------------------------------------
// MyTimeChangeEvent

wxDEFINE_EVENT(EVT_MY_TIME_CHANGE, MyTimeChangeEvent);

wxIMPLEMENT_DYNAMIC_CLASS(MyTimeChangeEvent, wxNotifyEvent);

MyTimeChangeEvent::MyTimeChangeEvent(wxEventType type, int id) : wxNotifyEvent(type, id) {}

MyTimeChangeEvent::MyTimeChangeEvent(const MyTimeChangeEvent& other)
    : wxNotifyEvent(other), time(other.time) {}

wxEvent* MyTimeChangeEvent::Clone() const { return new MyTimeChangeEvent(*this); }

// ---------------------------------------------------------------------------
// Text helpers

namespace {

// Field of the text by insertion point: its first character, and for the
// numeric fields their bounds.
struct Field {
  long start;
  bool numeric;
  int min;
  int max;
};

Field fieldAt(long position) {
  if (position <= 2) return {0, true, 1, 12};
  if (position <= 5) return {3, true, 0, 59};
  if (position <= 8) return {6, true, 0, 59};
  return {9, false, 0, 0};
}

// The text as a decimal number of digits only; 0 when it is not one.
int numberOf(const wxString& text) {
  if (text.empty()) return 0;
  int value = 0;
  for (wxUniChar c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<int>(c.GetValue() - '0');
    if (value > 100000) return 0;
  }
  return value;
}

wxString twoDigits(int value) { return wxString::Format("%.2d", value); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The character that a GDK key value types, 0 when it types none.
wxUint32 characterOfKeyval(wxUint32 keyval) {
  if (keyval >= 0x20 && keyval <= 0x7e) return keyval;              // ASCII
  if (keyval >= 0xa0 && keyval <= 0xff) return keyval;              // Latin-1
  if ((keyval & 0xff000000) == 0x01000000) return keyval & 0xffffff;  // Unicode
  if (keyval >= 0xffb0 && keyval <= 0xffb9) return '0' + (keyval - 0xffb0);  // keypad digits
  switch (keyval) {
    case 0xff80: return ' ';  // keypad space
    case 0xffaa: return '*';
    case 0xffab: return '+';
    case 0xffac: return ',';
    case 0xffad: return '-';
    case 0xffae: return '.';
    case 0xffaf: return '/';
    case 0xffbd: return '=';
    default: break;
  }
  // Other scripts' legacy key values type characters too; none of them is one
  // the control takes.
  if (keyval >= 0x100 && keyval < 0xfe00) return 0xfffd;
  return 0;
}

std::time_t systemTime() { return std::time(nullptr); }

TimeSource& timeSource() {
  static TimeSource source = systemTime;
  return source;
}

}  // namespace

bool isValidTimeText(const std::string& text) {
  if (text.size() != 11) return false;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (!isDigit(text[i])) return false;
  if (text[2] != ':' || text[5] != ':' || text[8] != ' ') return false;
  const std::string suffix = text.substr(9);
  if (suffix != "AM" && suffix != "PM") return false;
  const int hour = (text[0] - '0') * 10 + (text[1] - '0');
  const int minute = (text[3] - '0') * 10 + (text[4] - '0');
  const int second = (text[6] - '0') * 10 + (text[7] - '0');
  // The hour after midnight may be written 00 (as the current time is shown).
  const bool hourOk = (hour >= 1 && hour <= 12) || (hour == 0 && suffix == "AM");
  return hourOk && minute <= 59 && second <= 59;
}

std::string currentTimeString(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  const int h = local.tm_hour;
  const int shown = h > 12 ? h - 12 : h;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d %s", shown, local.tm_min, local.tm_sec,
                h >= 12 ? "PM" : "AM");
  return buffer;
}

std::string currentTimeString() { return currentTimeString(timeSource()()); }

TimeSource setTimeSource(TimeSource source) {
  TimeSource previous = timeSource();
  timeSource() = source ? std::move(source) : TimeSource(systemTime);
  return previous;
}

// ---------------------------------------------------------------------------
// MyTextCtrl

wxIMPLEMENT_DYNAMIC_CLASS(MyTextCtrl, wxTextCtrl);

// clang-format off
wxBEGIN_EVENT_TABLE(MyTextCtrl, wxTextCtrl)
  EVT_CHAR(MyTextCtrl::onChar)
  EVT_KEY_DOWN(MyTextCtrl::onKeyDown)
  EVT_TEXT(wxID_ANY, MyTextCtrl::onTextChanged)
wxEND_EVENT_TABLE()
// clang-format on

MyTextCtrl::MyTextCtrl() = default;

MyTextCtrl::MyTextCtrl(MyTimeCtrl* owner_, wxWindow* parent, const wxString& value)
    : wxTextCtrl(parent, wxID_ANY, value, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "text"),
      owner(owner_),
      lastValid(value) {}

MyTextCtrl::~MyTextCtrl() {
  if (owner && owner->text == this) owner->text = nullptr;
}

void MyTextCtrl::spin(int direction) {
  typingField = -1;
  long from = 0, to = 0;
  GetSelection(&from, &to);
  position = from;
  selectField();
  storeField();
  stepField(direction);
  commitField();
  selectField();
}

void MyTextCtrl::selectField() {
  const Field field = fieldAt(position);
  if (field.numeric) {
    minValue = field.min;
    maxValue = field.max;
  }
  SetSelection(field.start, field.start + 2);
}

void MyTextCtrl::storeField() { fieldText = GetStringSelection(); }

void MyTextCtrl::stepField(int direction) {
  if (position <= 8) {
    int v = numberOf(fieldText);
    if (direction == 1) ++v;
    else if (direction == 2) --v;
    if (v < minValue) v = maxValue;
    else if (v > maxValue) v = minValue;
    fieldText = twoDigits(v);
  } else {
    fieldText = fieldText == "AM" ? "PM" : "AM";
  }
}

void MyTextCtrl::commitField() {
  long from = 0, to = 0;
  GetSelection(&from, &to);
  committing = true;
  Replace(from, to, fieldText);
  committing = false;
  if (isValidTimeText(GetValue().ToStdString(wxConvUTF8))) lastValid = GetValue();

  MyTimeChangeEvent event(EVT_MY_TIME_CHANGE, owner ? owner->GetId() : GetId());
  event.SetEventObject(owner ? static_cast<wxObject*>(owner) : this);
  event.setTime(GetValue());
  GetEventHandler()->ProcessEvent(event);
}

namespace {

// The keys the control takes: its editing keys, and the keys that would edit
// the text behind its back (backspace, delete, any character typed). Every
// other key, and every key held with Ctrl or Alt, belongs to the window: the
// menu keys (Alt+letter, Ctrl+A, F10), Escape, Return and the like.
bool isEditingKey(const wxKeyEvent& event) {
  if (event.GetModifiers() & ~wxMOD_SHIFT) return false;
  switch (event.GetKeyCode()) {
    case WXK_TAB:
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
    case WXK_UP:
    case WXK_NUMPAD_UP:
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
    case WXK_BACK:
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
      return true;
    default:
      break;
  }
  const wxChar typed = event.GetUnicodeKey();
  return typed != WXK_NONE && typed >= 0x20 && typed != 0x7f;
}

// The keys that end a field as people write times: "7:05", "7.05", "7h05", "7 05".
bool isSeparator(int key) { return key == ':' || key == '.' || key == 'h' || key == 'H' || key == ' '; }

}  // namespace

void MyTextCtrl::onChar(wxKeyEvent& event) {
  if (!isEditingKey(event)) {
    event.Skip();
    return;
  }
  long from = 0, to = 0;
  GetSelection(&from, &to);
  position = from;
  // A time being typed goes on only with the next digit or separator, the text
  // and the selection as its last key left them.
  const bool typingGoesOn =
      typingField >= 0 && from == typingField && to == typingField + 2 && GetValue() == typedText;
  selectField();
  storeField();

  const int key = event.GetKeyCode();
  const bool digit = key >= '0' && key <= '9';
  const bool separator = isSeparator(key);
  if (!typingGoesOn || !(digit || separator)) typingField = -1;
  if (digit && position <= 2) {
    if (typingField < 0) {
      typeOnInto(0);
      hourSuffix = GetValue().Mid(9, 2);
    }
    typeHourDigit(key - '0');
  } else if (digit && position <= 8 && typingField >= 0) {
    typeFieldDigit(key - '0');
  } else if (digit && position <= 8) {
    // Minutes and seconds: the field's last digit and the new one, or, where
    // they make no minute or second, 5 and the new one.
    const int v = numberOf((fieldText + wxUniChar(key)).Right(2));
    fieldText = v <= maxValue ? twoDigits(v) : wxString("5") + wxUniChar(key);
    commitField();
  }

  switch (key) {
    case WXK_TAB:
      commitField();
      position += event.ShiftDown() ? -3 : 3;
      if (position < 0 || position > 11) {
        // Leaving the fields: the key goes on to the toolkit, which may move
        // the focus to the neighbouring control.
        selectField();
        event.Skip();
        return;
      }
      break;
    case 'A':
    case 'a':
    case 'P':
    case 'p': {
      // AM or PM from any field; the field stays selected.
      const wxString suffix = (key == 'A' || key == 'a') ? "AM" : "PM";
      if (position > 8) {
        fieldText = suffix;
      } else {
        replaceQuietly(9, suffix);
        selectField();
      }
      commitField();
      break;
    }
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      commitField();
      position = std::max(0L, position - 3);
      break;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      commitField();
      position = std::min(11L, position + 3);
      break;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      stepField(1);
      commitField();
      break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      stepField(2);
      commitField();
      break;
    default:
      if (separator) {
        // As the right arrow; an hour typed before it is a written time's hour.
        if (typingField == 0) {
          showTypedHour();
          selectField();
          storeField();
        }
        commitField();
        position = std::min(11L, position + 3);
        if (position <= 8)
          typeOnInto(fieldAt(position).start);
        else
          typingField = -1;
      }
      break;
  }

  selectField();
  if (typingField >= 0) typedText = GetValue();
}

// Two digits typed into the hours give the hour they say, on the 24-hour
// clock as well: 13 to 23 are that hour after noon (13 gives 01 PM), 00 is
// midnight (12 AM); 01 to 12 keep the AM or PM shown. A first digit shows as
// that hour (0 as 01) until the second comes. An hour that takes no more
// digits (two digits, or a first digit 3 to 9) passes the next digit on to the
// minutes, and so does a first digit that the next one makes no hour with
// ("245" is 2:45): the time is then being written, and its hour is read on the
// 24-hour clock, as "7:05" is.
void MyTextCtrl::typeHourDigit(int digit) {
  const wxString digits = typedDigits + wxUniChar('0' + digit);
  if (fieldComplete || (digits.length() == 2 && numberOf(digits) > 23)) {
    showTypedHour();
    typeOnInto(3);
    typeFieldDigit(digit);
    return;
  }
  typedDigits = digits;
  const int typed = numberOf(typedDigits);
  typedHour = typed;
  wxString suffix = hourSuffix;
  int hour = typed;
  if (typedDigits.length() == 1) {
    if (typed == 0) hour = 1;
  } else if (typed == 0) {
    hour = 12;
    suffix = "AM";
  } else if (typed > 12) {
    hour = typed - 12;
    suffix = "PM";
  }
  if (GetValue().Mid(9, 2) != suffix) replaceQuietly(9, suffix);
  SetSelection(0, 2);
  fieldText = twoDigits(hour);
  commitField();
  fieldComplete = typedDigits.length() == 2 || typed >= 3;
}

// Minutes and seconds that the typing has reached are typed afresh: a first
// digit shows as 0 and that digit until the second comes; one that no second
// digit can make a minute or second (6 to 9) is the whole field. Digits that
// a full field takes no more go on to the seconds; the seconds start again.
void MyTextCtrl::typeFieldDigit(int digit) {
  if (fieldComplete) {
    if (typingField == 3) {
      typeOnInto(6);
    } else {
      typedDigits.clear();
      fieldComplete = false;
    }
  }
  typedDigits += wxUniChar('0' + digit);
  const int v = numberOf(typedDigits);
  SetSelection(typingField, typingField + 2);
  fieldText = twoDigits(v);
  commitField();
  fieldComplete = typedDigits.length() == 2 || v >= 6;
}

void MyTextCtrl::typeOnInto(long field) {
  typingField = field;
  typedDigits.clear();
  fieldComplete = false;
  typedHour = -1;
  position = field;
  selectField();
}

void MyTextCtrl::showTypedHour() {
  if (typedHour < 0) return;
  const int hour = typedHour == 0 ? 12 : (typedHour > 12 ? typedHour - 12 : typedHour);
  replaceQuietly(0, twoDigits(hour));
  replaceQuietly(9, typedHour >= 12 ? "PM" : "AM");
}

void MyTextCtrl::replaceQuietly(long from, const wxString& with) {
  committing = true;
  Replace(from, from + static_cast<long>(with.length()), with);
  committing = false;
}

void MyTextCtrl::onKeyDown(wxKeyEvent& event) {
  // wxGTK hands a typed character to the text's input method before it sends
  // the character event, and the input method deletes the selection (the
  // field) first. Keys that type a character therefore become their character
  // event here and never reach GTK; every other key goes on and arrives as a
  // character event of its own.
  const int modifiers = event.GetModifiers() & ~wxMOD_SHIFT;
  const wxUint32 character = modifiers == 0 ? characterOfKeyval(event.GetRawKeyCode()) : 0;
  if (character == 0) {
    event.Skip();
    return;
  }
  wxKeyEvent charEvent(wxEVT_CHAR, event);
  charEvent.m_uniChar = static_cast<wxChar>(character);
  charEvent.m_keyCode = character < 0x80 ? static_cast<int>(character) : WXK_NONE;
  charEvent.SetEventObject(this);
  ProcessWindowEvent(charEvent);
}

void MyTextCtrl::onTextChanged(wxCommandEvent& event) {
  event.Skip();
  if (committing || checkPending) return;
  // A paste arrives as a removal and an insertion; look at the text once both
  // are done.
  checkPending = true;
  CallAfter(&MyTextCtrl::checkText);
}

void MyTextCtrl::checkText() {
  checkPending = false;
  const wxString value = GetValue();
  if (value == lastValid) return;
  if (isValidTimeText(value.ToStdString(wxConvUTF8))) {
    lastValid = value;
    return;
  }
  ChangeValue(lastValid);
  selectField();
}

// ---------------------------------------------------------------------------
// MySpinButton

wxIMPLEMENT_DYNAMIC_CLASS(MySpinButton, wxSpinButton);

// clang-format off
wxBEGIN_EVENT_TABLE(MySpinButton, wxSpinButton)
  EVT_SPIN_UP(wxID_ANY, MySpinButton::onSpinUp)
  EVT_SPIN_DOWN(wxID_ANY, MySpinButton::onSpinDown)
wxEND_EVENT_TABLE()
// clang-format on

MySpinButton::MySpinButton() = default;

MySpinButton::MySpinButton(MyTimeCtrl* owner_, wxWindow* parent)
    : wxSpinButton(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS,
                   "wxSpinButton"),
      owner(owner_) {
  SetRange(0, 2 * kRest);
  SetValue(kRest);
}

MySpinButton::~MySpinButton() {
  if (owner && owner->spinner == this) owner->spinner = nullptr;
}

void MySpinButton::onSpinUp(wxSpinEvent&) {
  if (owner) owner->spin(1);
  recentre();
}

void MySpinButton::onSpinDown(wxSpinEvent&) {
  if (owner) owner->spin(2);
  recentre();
}

void MySpinButton::recentre() {
  // The toolkit records the new value only after the handler returns, so the
  // value is put back afterwards.
  CallAfter([this] { SetValue(kRest); });
}

// ---------------------------------------------------------------------------
// MyTimeCtrl

wxIMPLEMENT_DYNAMIC_CLASS(MyTimeCtrl, wxControl);

MyTimeCtrl::MyTimeCtrl() = default;

MyTimeCtrl::MyTimeCtrl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                       const wxSize& size)
    : wxControl(parent, id, pos, size, 0, wxDefaultValidator, "control") {
  text = new MyTextCtrl(this, parent, value);
  spinner = new MySpinButton(this, parent);

  text->SetWindowStyle(wxTE_PROCESS_TAB);
  text->SetMaxLength(11);

  const wxSize best = GetBestSize();
  DoMoveWindow(pos.x, pos.y, best.x, best.y);

  wxControl::Enable(false);
  wxControl::Show(true);
  text->Show(true);
  spinner->Show(true);
}

MyTimeCtrl::~MyTimeCtrl() {
  // The parts are siblings of the control, so the parent would destroy them
  // later; they go with the control instead.
  if (text) {
    text->owner = nullptr;
    text->Destroy();
    text = nullptr;
  }
  if (spinner) {
    spinner->owner = nullptr;
    spinner->Destroy();
    spinner = nullptr;
  }
}

wxString MyTimeCtrl::getValue() const { return text ? text->GetValue() : wxString(); }

void MyTimeCtrl::spin(int direction) {
  if (!text) return;
  if (wxWindow::FindFocus() != text) {
    // GTK selects the whole text when an entry takes the focus; keep the
    // field that was selected before.
    long from = 0, to = 0;
    text->GetSelection(&from, &to);
    text->SetFocus();
    text->SetSelection(from, to);
  }
  text->spin(direction);
}

bool MyTimeCtrl::Show(bool show) {
  wxControl::Show(show);
  if (text) text->Show(show);
  if (spinner) spinner->Show(show);
  return true;
}

bool MyTimeCtrl::Enable(bool enable) {
  wxControl::Enable(enable);
  if (text) text->Enable(enable);
  if (spinner) spinner->Enable(enable);
  return true;
}

wxSize MyTimeCtrl::DoGetBestSize() const {
  if (!text || !spinner) return wxControl::DoGetBestSize();
  // The text at its best width with the spin button beside it. (GTK's spin
  // button is wider than a text's best width, so nothing of the text would be
  // left if the button's width were taken from the text's.) The button cannot
  // be made lower than its own best height.
  const wxSize textBest = text->GetBestSize();
  const wxSize spinBest = spinner->GetBestSize();
  return wxSize(textBest.x + 2 + spinBest.x, std::max(textBest.y, spinBest.y));
}

void MyTimeCtrl::DoMoveWindow(int x, int y, int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  wxControl::DoMoveWindow(x, y, width, height);
  if (!text || !spinner) return;
  const int w = spinner->GetBestSize().x;
  text->SetSize(x, y, std::max(0, width - w - 2), height, wxSIZE_AUTO);
  spinner->SetSize(x + width - w, y, wxDefaultCoord, height, wxSIZE_AUTO);
}
