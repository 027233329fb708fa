#pragma once
// The time-entry control: a twelve-hour time of day ("hh:mm:ss AM") edited field
// by field with the keyboard or a spin button. It is three sibling windows: the
// control itself (which stands for the whole in a sizer), a text control and a
// spin button. Every edit sends a MyTimeChangeEvent.

#include <wx/control.h>
#include <wx/event.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <ctime>
#include <functional>
#include <string>

class MyTimeCtrl;

// Sent after every edit of the time text. A command event: it travels from the
// text control up through its parents.
class MyTimeChangeEvent : public wxNotifyEvent {
 public:
  MyTimeChangeEvent(wxEventType type = wxEVT_NULL, int id = 0);
  MyTimeChangeEvent(const MyTimeChangeEvent& other);

  wxEvent* Clone() const override;

  wxString getTime() const { return time; }
  void setTime(const wxString& value) { time = value; }

  wxString time;

 private:
  wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(MyTimeChangeEvent);
};

wxDECLARE_EVENT(EVT_MY_TIME_CHANGE, MyTimeChangeEvent);

// The text part. Every key goes through onChar; no character reaches the
// toolkit's own editing.
class MyTextCtrl : public wxTextCtrl {
 public:
  MyTextCtrl();
  MyTextCtrl(MyTimeCtrl* owner, wxWindow* parent, const wxString& value);
  ~MyTextCtrl() override;

  // Steps the selected field: 1 up, 2 down.
  void spin(int direction);

  void selectField();
  void storeField();
  void stepField(int direction);
  void commitField();
  void onChar(wxKeyEvent& event);
  // Keys that type a character are handled as their character event before
  // GTK's input method sees them (see the source).
  void onKeyDown(wxKeyEvent& event);

  MyTimeCtrl* owner = nullptr;
  wxString fieldText;
  long position = 0;
  int minValue = 0;
  int maxValue = 0;

 private:
  // Text edits that bypass the key handler (paste from a menu or by mouse,
  // drag and drop) may leave a text that is no time; it is put back.
  void onTextChanged(wxCommandEvent& event);
  void checkText();
  // A digit typed into the hours, and into minutes or seconds that the typing
  // has reached: see the source.
  void typeHourDigit(int digit);
  void typeFieldDigit(int digit);
  // The typing starts afresh in `field`, selected: the hours as a time's
  // first digit comes, the next field as the right arrow moves on.
  void typeOnInto(long field);
  // The hour typed, read on the 24-hour clock, shown with its AM or PM.
  void showTypedHour();
  // Replaces characters of the text without a change event.
  void replaceQuietly(long from, const wxString& with);

  wxString lastValid;
  // A time being typed: the field it has reached (-1: none is being typed),
  // the digits typed into that field so far and whether the field takes no
  // more, the hour as typed (-1: none was), the AM or PM shown when the hour's
  // first digit came, and the text as the last key left it.
  long typingField = -1;
  wxString typedDigits;
  bool fieldComplete = false;
  int typedHour = -1;
  wxString hourSuffix;
  wxString typedText;
  bool committing = false;
  bool checkPending = false;

  wxDECLARE_DYNAMIC_CLASS(MyTextCtrl);
  wxDECLARE_EVENT_TABLE();
};

// The spin-button part.
class MySpinButton : public wxSpinButton {
 public:
  MySpinButton();
  MySpinButton(MyTimeCtrl* owner, wxWindow* parent);
  ~MySpinButton() override;

  void onSpinUp(wxSpinEvent& event);
  void onSpinDown(wxSpinEvent& event);

  MyTimeCtrl* owner = nullptr;

  // The value the button is kept at between events. GTK's spin button reports
  // a step only while its value can still change in that direction, so it is
  // put back in the middle of its range after every step.
  static constexpr int kRest = 500;

 private:
  void recentre();

  wxDECLARE_DYNAMIC_CLASS(MySpinButton);
  wxDECLARE_EVENT_TABLE();
};

class MyTimeCtrl : public wxControl {
 public:
  MyTimeCtrl();
  MyTimeCtrl(wxWindow* parent, wxWindowID id, const wxString& value,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);
  ~MyTimeCtrl() override;

  // The whole time text.
  wxString getValue() const;
  // Gives the text the keyboard focus and steps its selected field: 1 up, 2 down.
  void spin(int direction);

  bool Show(bool show = true) override;
  bool Enable(bool enable = true) override;

  MyTextCtrl* text = nullptr;
  MySpinButton* spinner = nullptr;

 protected:
  wxSize DoGetBestSize() const override;
  // The toolkit's last step of every move or resize: places the control's own
  // window and its two parts.
  void DoMoveWindow(int x, int y, int width, int height) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(MyTimeCtrl);
};

// The local time of `now` in the control's text form, e.g. "09:45:00 PM"; the
// hour after midnight is written "00".
std::string currentTimeString(std::time_t now);
// The same for the time of the current clock (see setTimeSource).
std::string currentTimeString();

// The clock that currentTimeString() reads; the system clock by default.
// An empty function restores it. Returns the clock installed before.
using TimeSource = std::function<std::time_t()>;
TimeSource setTimeSource(TimeSource source);

// True when `text` is a time in the control's form, "hh:mm:ss AM" or
// "hh:mm:ss PM", with the hour 1 to 12 (or 00 with AM) and minutes and seconds
// 0 to 59.
bool isValidTimeText(const std::string& text);
