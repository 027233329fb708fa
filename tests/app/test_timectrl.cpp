#include "app/MyTimeCtrl.h"

#include "support/WxTestEnv.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <dlfcn.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using testsupport::pumpEvents;

class TimeCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame = new wxFrame(nullptr, wxID_ANY, "time", wxDefaultPosition, wxSize(400, 300));
    panel = new wxPanel(frame);
    panel->Bind(EVT_MY_TIME_CHANGE, [this](MyTimeChangeEvent& event) {
      times.push_back(event.getTime().ToStdString());
      sources.push_back(event.GetEventObject());
      ids.push_back(event.GetId());
    });
    frame->Show();
    pumpEvents(50);
  }
  void TearDown() override {
    frame->Destroy();
    pumpEvents(20);
  }

  MyTimeCtrl* make(const char* value) {
    ctrl = new MyTimeCtrl(panel, 4321, value);
    return ctrl;
  }

  // Sends one character event to the text part, as the toolkit would after a
  // key press; returns whether the control consumed it.
  bool key(int code, bool shift = false) { return key(code, shift ? wxMOD_SHIFT : wxMOD_NONE); }
  bool key(int code, int modifiers) {
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = code;
    event.m_uniChar = (code >= 32 && code < 127) ? code : WXK_NONE;
    event.SetShiftDown(modifiers & wxMOD_SHIFT);
    event.SetControlDown(modifiers & wxMOD_CONTROL);
    event.SetAltDown(modifiers & wxMOD_ALT);
    event.SetEventObject(ctrl->text);
    event.SetId(ctrl->text->GetId());
    return ctrl->text->ProcessWindowEvent(event);
  }

  std::string value() const { return ctrl->getValue().ToStdString(); }

  std::pair<long, long> selection() const {
    long from = 0, to = 0;
    ctrl->text->GetSelection(&from, &to);
    return {from, to};
  }

  wxFrame* frame = nullptr;
  wxPanel* panel = nullptr;
  MyTimeCtrl* ctrl = nullptr;
  std::vector<std::string> times;
  std::vector<wxObject*> sources;
  std::vector<int> ids;
};

struct KeyCase {
  const char* initial;
  long insertion;
  std::vector<int> keys;
  const char* expected;
  long selectedFrom;  // the field selected afterwards
};

TEST_F(TimeCtrlTest, KeysEditTheFieldAtTheInsertionPoint) {
  const std::vector<KeyCase> cases = {
      // hour digits
      {"05:30:00 PM", 0, {'1'}, "01:30:00 PM", 0},
      {"05:30:00 PM", 0, {'1', '2'}, "12:30:00 PM", 0},
      {"12:30:00 PM", 1, {'3'}, "03:30:00 PM", 0},
      {"10:30:00 PM", 2, {'0'}, "01:30:00 PM", 0},
      {"01:30:00 PM", 0, {'0'}, "01:30:00 PM", 0},
      {"12:30:00 PM", 0, {'0'}, "01:30:00 PM", 0},
      // two hour digits give the hour they say; a 24-hour hour gives that
      // hour of the 12-hour clock
      {"05:30:00 PM", 0, {'0', '1'}, "01:30:00 PM", 0},
      {"05:30:00 AM", 0, {'1', '3'}, "01:30:00 PM", 0},
      {"05:30:00 PM", 0, {'0', '0'}, "12:30:00 AM", 0},
      {"05:30:00 AM", 0, {'2', '3'}, "11:30:00 PM", 0},
      {"05:30:00 AM", 0, {'1', '2'}, "12:30:00 AM", 0},
      {"05:30:00 PM", 0, {'0', '9'}, "09:30:00 PM", 0},
      {"05:30:00 AM", 0, {'1', '3', WXK_RIGHT, '3', '0'}, "01:30:00 PM", 3},
      {"09:45:00 PM", 0, {'0', '0', WXK_TAB, '3', '0'}, "12:30:00 AM", 3},
      // an hour that takes no more digits passes the next one on to the minutes
      {"05:30:00 AM", 0, {'1', '3', '0', '9'}, "01:09:00 PM", 3},
      {"05:30:00 AM", 0, {'7', '1', '5'}, "07:15:00 AM", 3},
      {"05:30:00 AM", 0, {'2', '4'}, "02:04:00 AM", 3},
      {"05:30:00 AM", 0, {'1', WXK_RIGHT, WXK_LEFT, '3'}, "03:30:00 AM", 0},
      {"05:30:00 AM", 0, {'1', WXK_UP, '3'}, "03:30:00 AM", 0},
      // minute and second digits
      {"05:59:00 PM", 3, {'7'}, "05:57:00 PM", 3},
      {"05:30:00 PM", 4, {'0'}, "05:00:00 PM", 3},
      {"05:30:00 PM", 5, {'4', '5'}, "05:45:00 PM", 3},
      {"05:30:00 PM", 8, {'9'}, "05:30:09 PM", 6},
      {"05:30:42 PM", 6, {'7', '8'}, "05:30:58 PM", 6},
      // arrows step with wrap-around
      {"12:30:00 PM", 0, {WXK_UP}, "01:30:00 PM", 0},
      {"01:30:00 PM", 0, {WXK_DOWN}, "12:30:00 PM", 0},
      {"00:30:00 AM", 0, {WXK_DOWN}, "12:30:00 AM", 0},
      {"05:00:00 PM", 3, {WXK_DOWN}, "05:59:00 PM", 3},
      {"05:00:59 PM", 6, {WXK_UP}, "05:00:00 PM", 6},
      {"05:00:00 AM", 9, {WXK_UP}, "05:00:00 PM", 9},
      {"05:00:00 PM", 10, {WXK_DOWN}, "05:00:00 AM", 9},
      // AM/PM by key, only in its own field
      {"05:00:00 AM", 9, {'p'}, "05:00:00 PM", 9},
      {"05:00:00 PM", 11, {'A'}, "05:00:00 AM", 9},
      {"05:00:00 AM", 9, {'P', 'a'}, "05:00:00 AM", 9},
      {"05:00:00 AM", 3, {'p'}, "05:00:00 PM", 3},
      // moving between fields
      {"05:30:00 PM", 0, {WXK_RIGHT}, "05:30:00 PM", 3},
      {"05:30:00 PM", 0, {WXK_RIGHT, WXK_RIGHT, WXK_RIGHT}, "05:30:00 PM", 9},
      {"05:30:00 PM", 9, {WXK_RIGHT}, "05:30:00 PM", 9},
      {"05:30:00 PM", 1, {WXK_LEFT}, "05:30:00 PM", 0},
      {"05:30:00 PM", 6, {WXK_LEFT}, "05:30:00 PM", 3},
      {"05:30:00 PM", 0, {WXK_TAB, '2', WXK_TAB, '9', WXK_TAB, 'a'}, "05:02:09 AM", 9},
      {"05:30:00 PM", 9, {WXK_DOWN, WXK_LEFT, WXK_UP}, "05:30:01 AM", 6},
      {"05:30:00 PM", 0, {WXK_RIGHT, WXK_DOWN, WXK_LEFT, '7'}, "07:29:00 PM", 0},
      // refused characters change nothing
      {"05:30:00 PM", 0, {'x', '-', '/', WXK_BACK, WXK_DELETE, WXK_NUMPAD_DELETE}, "05:30:00 PM", 0},
      {"05:30:00 PM", 9, {'5'}, "05:30:00 PM", 9},
  };
  for (const KeyCase& c : cases) {
    make(c.initial);
    ctrl->text->SetInsertionPoint(c.insertion);
    std::string keys;
    for (int k : c.keys) {
      keys += std::to_string(k) + " ";
      EXPECT_TRUE(key(k)) << "key " << k << " was not consumed";
    }
    SCOPED_TRACE(std::string(c.initial) + " at " + std::to_string(c.insertion) + " keys " + keys);
    EXPECT_EQ(value(), c.expected);
    EXPECT_EQ(selection(), std::make_pair(c.selectedFrom, c.selectedFrom + 2));
    ctrl->Destroy();
  }
}

// A time typed as people write it: a separator (":", ".", "h" or a blank)
// moves on to the next field as the right arrow does, and "a" or "p" sets AM
// or PM in any field. An hour typed and then left by a separator or by a
// digit for the minutes is read on the 24-hour clock, as a written time is.
TEST_F(TimeCtrlTest, TimesAsPeopleWriteThem) {
  struct Case {
    const char* initial;
    long insertion;
    const char* typed;
    const char* expected;
    long selectedFrom;
  };
  const Case cases[] = {
      {"05:15:10 PM", 0, "7:05", "07:05:10 AM", 3},
      {"05:15:10 PM", 0, "07:05", "07:05:10 AM", 3},
      {"05:15:10 PM", 0, "7:5", "07:05:10 AM", 3},
      {"05:15:10 PM", 0, "7.05", "07:05:10 AM", 3},
      {"05:15:10 PM", 0, "7h05", "07:05:10 AM", 3},
      {"05:15:10 PM", 0, "7H05", "07:05:10 AM", 3},
      {"05:15:10 PM", 0, "7 05", "07:05:10 AM", 3},
      {"05:15:10 PM", 0, "7:05 pm", "07:05:10 PM", 6},
      {"05:15:10 PM", 0, "7:05pm", "07:05:10 PM", 3},
      {"05:15:10 AM", 0, "7:05 PM", "07:05:10 PM", 6},
      {"05:15:10 PM", 0, "12:00 am", "12:00:10 AM", 6},
      {"05:15:10 PM", 0, "12 am", "12:15:10 AM", 3},
      {"05:15:10 AM", 0, "12:00", "12:00:10 PM", 3},
      {"05:15:10 PM", 0, "00:30", "12:30:10 AM", 3},
      {"05:15:10 PM", 0, "0:30", "12:30:10 AM", 3},
      {"05:15:10 AM", 0, "23:59", "11:59:10 PM", 3},
      {"05:15:10 PM", 0, "7.30", "07:30:10 AM", 3},
      {"05:15:10 PM", 0, "1930", "07:30:10 PM", 3},
      {"05:15:10 PM", 0, "0730", "07:30:10 AM", 3},
      {"05:15:10 PM", 0, "245", "02:45:10 AM", 3},
      {"05:15:10 PM", 0, "7:05:30", "07:05:30 AM", 6},
      {"05:15:10 PM", 0, "073045", "07:30:45 AM", 6},
      {"05:15:10 PM", 0, "7:8", "07:08:10 AM", 3},
      {"05:15:10 PM", 0, "7:89", "07:08:09 AM", 6},
      // the hour alone keeps the AM or PM shown, as before
      {"05:15:10 PM", 0, "7", "07:15:10 PM", 0},
      {"05:15:10 PM", 0, "7p", "07:15:10 PM", 0},
      {"05:15:10 PM", 0, "7a", "07:15:10 AM", 0},
      // "a" or "p" in any field; a separator moves on from wherever the field is
      {"05:15:10 AM", 6, "p", "05:15:10 PM", 6},
      {"05:15:10 PM", 4, "a", "05:15:10 AM", 3},
      {"05:15:10 PM", 3, ".2", "05:15:02 PM", 6},
      {"05:15:10 PM", 3, "  ", "05:15:10 PM", 9},
      {"05:15:10 PM", 9, ":", "05:15:10 PM", 9},
      {"05:15:10 PM", 0, ":", "05:15:10 PM", 3},
      // minutes left by a separator are typed afresh, not shifted
      {"05:59:10 PM", 0, "5:7", "05:07:10 AM", 3},
  };
  for (const Case& c : cases) {
    make(c.initial);
    ctrl->text->SetInsertionPoint(c.insertion);
    SCOPED_TRACE(std::string(c.initial) + " at " + std::to_string(c.insertion) + " typed \"" + c.typed + "\"");
    for (const char* k = c.typed; *k; ++k) EXPECT_TRUE(key(*k)) << "key " << *k << " was not consumed";
    EXPECT_EQ(value(), c.expected);
    EXPECT_EQ(selection(), std::make_pair(c.selectedFrom, c.selectedFrom + 2));
    ctrl->Destroy();
  }
}

// GTK's input method would delete the selected field before the character
// event arrives, so typing keys are taken at key-down, by their GDK key value.
TEST_F(TimeCtrlTest, TypingKeysAreTakenAtKeyDownByWhatTheyType) {
  auto keyDown = [&](wxUint32 keyval, int keyCode, int modifiers = 0) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_rawCode = keyval;
    event.m_keyCode = keyCode;
    event.SetControlDown(modifiers & wxMOD_CONTROL);
    event.SetShiftDown(modifiers & wxMOD_SHIFT);
    event.SetEventObject(ctrl->text);
    return ctrl->text->ProcessWindowEvent(event);
  };
  make("05:30:00 AM");
  ctrl->text->SetInsertionPoint(9);
  EXPECT_TRUE(keyDown('p', 'P'));
  EXPECT_EQ(value(), "05:30:00 PM");
  ctrl->text->SetInsertionPoint(0);
  EXPECT_TRUE(keyDown(0xffb7 /* keypad 7 */, WXK_NUMPAD7));
  EXPECT_EQ(value(), "07:30:00 PM");
  EXPECT_TRUE(keyDown('%', '5', wxMOD_SHIFT));
  EXPECT_TRUE(keyDown(0xe9 /* e acute */, 0));
  EXPECT_EQ(value(), "07:30:00 PM");
  EXPECT_EQ(selection(), std::make_pair(0L, 2L));
  // Keys that type nothing, and shortcuts, go on to arrive as character events.
  EXPECT_FALSE(keyDown(0xff51 /* Left */, WXK_LEFT));
  EXPECT_FALSE(keyDown('v', 'V', wxMOD_CONTROL));
  EXPECT_EQ(value(), "07:30:00 PM");
}

// The control takes its editing keys only: the menu keys (Alt+letter, Ctrl+letter,
// F10) and keys that edit nothing go on to the window, whatever field is selected.
TEST_F(TimeCtrlTest, KeysThatAreNoEditingKeysArePassedOn) {
  struct Passed {
    int code;
    int modifiers;
  };
  const Passed passed[] = {
      {'x', wxMOD_ALT},     {'S', wxMOD_ALT},     {'e', wxMOD_ALT},      {'c', wxMOD_ALT},       {'1', wxMOD_ALT},
      {'a', wxMOD_ALT},     {'A', wxMOD_CONTROL}, {'p', wxMOD_CONTROL},  {'5', wxMOD_CONTROL},   {WXK_UP, wxMOD_ALT},
      {WXK_F10, wxMOD_NONE}, {WXK_F1, wxMOD_NONE}, {WXK_ESCAPE, wxMOD_NONE}, {WXK_RETURN, wxMOD_NONE},
      {WXK_LEFT, wxMOD_CONTROL},
  };
  for (long insertion : {0L, 4L, 9L}) {
    make("05:30:00 AM");
    ctrl->text->SetInsertionPoint(insertion);
    times.clear();
    for (const Passed& p : passed) {
      EXPECT_FALSE(key(p.code, p.modifiers)) << "key " << p.code << " with " << p.modifiers << " at " << insertion;
      EXPECT_EQ(value(), "05:30:00 AM") << "key " << p.code << " with " << p.modifiers << " at " << insertion;
    }
    EXPECT_TRUE(times.empty()) << "no edit was made";
    // Shift alone still makes the editing key it is held with.
    ctrl->text->SetInsertionPoint(0);
    EXPECT_TRUE(key(WXK_UP, wxMOD_SHIFT));
    EXPECT_EQ(value(), "06:30:00 AM");
    ctrl->Destroy();
  }
}

TEST_F(TimeCtrlTest, TabLeavingTheFieldsIsPassedOnAndChangesNothing) {
  make("05:30:00 PM");
  ctrl->text->SetInsertionPoint(9);
  EXPECT_FALSE(key(WXK_TAB));
  EXPECT_EQ(value(), "05:30:00 PM");

  ctrl->text->SetInsertionPoint(0);
  EXPECT_FALSE(key(WXK_TAB, true));
  EXPECT_EQ(value(), "05:30:00 PM");

  ctrl->text->SetInsertionPoint(6);
  EXPECT_TRUE(key(WXK_TAB, true));
  EXPECT_EQ(selection(), std::make_pair(3L, 5L));
}

TEST_F(TimeCtrlTest, EveryEditSendsTheWholeTimeFromTheControl) {
  make("05:30:00 PM");
  ctrl->text->SetInsertionPoint(3);
  key('p');  // no change in the minutes, but still an edit
  ASSERT_EQ(times.size(), 1u);
  EXPECT_EQ(times[0], "05:30:00 PM");
  EXPECT_EQ(sources[0], ctrl);
  EXPECT_EQ(ids[0], 4321);

  key(WXK_UP);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[1], "05:31:00 PM");

  times.clear();
  key('x');
  EXPECT_TRUE(times.empty());

  MyTimeChangeEvent event(EVT_MY_TIME_CHANGE, 7);
  event.setTime("01:02:03 AM");
  event.Veto();
  std::unique_ptr<wxEvent> copy(event.Clone());
  auto* clone = dynamic_cast<MyTimeChangeEvent*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->getTime(), "01:02:03 AM");
  EXPECT_EQ(clone->GetEventType(), EVT_MY_TIME_CHANGE);
  EXPECT_EQ(clone->GetId(), 7);
  EXPECT_FALSE(clone->IsAllowed());
}

TEST_F(TimeCtrlTest, SpinButtonEventsStepTheSelectedField) {
  make("05:30:00 AM");
  ctrl->text->SetSelection(3, 5);
  wxSpinEvent up(wxEVT_SCROLL_LINEUP, ctrl->spinner->GetId());
  up.SetEventObject(ctrl->spinner);
  ctrl->spinner->ProcessWindowEvent(up);
  EXPECT_EQ(value(), "05:31:00 AM");
  EXPECT_EQ(selection(), std::make_pair(3L, 5L));

  ctrl->text->SetSelection(9, 11);
  wxSpinEvent down(wxEVT_SCROLL_LINEDOWN, ctrl->spinner->GetId());
  down.SetEventObject(ctrl->spinner);
  ctrl->spinner->ProcessWindowEvent(down);
  EXPECT_EQ(value(), "05:31:00 PM");
  ctrl->spin(1);
  EXPECT_EQ(value(), "05:31:00 AM");
  EXPECT_EQ(times.size(), 3u);
}

// Drives the GTK spin button itself, so the test sees what a click on its
// arrows produces: the toolkit reports a step only while the value can move.
TEST_F(TimeCtrlTest, GtkSpinButtonStepsBothWaysFromTheStart) {
  using SpinFn = void (*)(void*, int, double);
  auto gtkSpin = reinterpret_cast<SpinFn>(dlsym(RTLD_DEFAULT, "gtk_spin_button_spin"));
  ASSERT_NE(gtkSpin, nullptr);
  const int kStepForward = 0, kStepBackward = 1;  // GtkSpinType

  make("05:30:00 AM");
  ctrl->text->SetSelection(3, 5);
  auto click = [&](int direction) {
    gtkSpin(ctrl->spinner->GetHandle(), direction, 1.0);
    pumpEvents(20);
  };
  click(kStepBackward);
  EXPECT_EQ(value(), "05:29:00 AM");
  for (int i = 0; i < 3; ++i) click(kStepBackward);
  EXPECT_EQ(value(), "05:26:00 AM");
  for (int i = 0; i < 5; ++i) click(kStepForward);
  EXPECT_EQ(value(), "05:31:00 AM");
  // Two steps before the value is put back still count.
  gtkSpin(ctrl->spinner->GetHandle(), kStepForward, 1.0);
  gtkSpin(ctrl->spinner->GetHandle(), kStepForward, 1.0);
  pumpEvents(20);
  EXPECT_EQ(value(), "05:33:00 AM");
  // (The selection itself is not looked at once events have run: another
  // client taking the X primary selection clears it, leaving the insertion
  // point in the field.)
}

TEST_F(TimeCtrlTest, SpinKeepsTheFieldWhenTheTextTakesTheFocus) {
  make("05:30:00 AM");
  auto* other = new wxTextCtrl(panel, wxID_ANY, "x", wxPoint(0, 100));
  other->SetFocus();
  pumpEvents(50);
  ctrl->text->SetSelection(6, 8);
  ctrl->spin(2);
  EXPECT_EQ(value(), "05:30:59 AM");
}

TEST_F(TimeCtrlTest, TextChangedBehindTheKeyHandlerIsPutBackUnlessItIsATime) {
  make("05:30:00 AM");
  for (const char* garbled : {"xx:30:00 AM", "", "13:30:00 AM", "05:30"}) {
    ctrl->text->SetValue(garbled);
    pumpEvents(30);
    EXPECT_EQ(value(), "05:30:00 AM") << garbled;
  }
  ctrl->text->SetValue("07:45:10 PM");
  pumpEvents(30);
  EXPECT_EQ(value(), "07:45:10 PM");
  ctrl->text->SetValue("junk");
  pumpEvents(30);
  EXPECT_EQ(value(), "07:45:10 PM");
}

TEST_F(TimeCtrlTest, PartsFollowTheControlAndGoWithIt) {
  make("05:30:00 AM");
  EXPECT_FALSE(ctrl->IsThisEnabled());
  EXPECT_TRUE(ctrl->text->IsEnabled());
  EXPECT_EQ(ctrl->text->GetName(), "text");
  EXPECT_EQ(ctrl->spinner->GetName(), "wxSpinButton");
  EXPECT_EQ(ctrl->GetName(), "control");
  using MaxLengthFn = int (*)(void*);
  auto maxLength = reinterpret_cast<MaxLengthFn>(dlsym(RTLD_DEFAULT, "gtk_entry_get_max_length"));
  ASSERT_NE(maxLength, nullptr);
  EXPECT_EQ(maxLength(ctrl->text->GetHandle()), 11);
  EXPECT_TRUE(ctrl->text->HasFlag(wxTE_PROCESS_TAB));

  const int w = ctrl->spinner->GetBestSize().x;
  const wxSize best = ctrl->GetBestSize();
  EXPECT_EQ(best.x, ctrl->text->GetBestSize().x + 2 + w);
  EXPECT_GE(best.y, ctrl->text->GetBestSize().y);
  ctrl->SetSize(10, 20, 300, 40);
  EXPECT_EQ(ctrl->text->GetPosition(), wxPoint(10, 20));
  EXPECT_EQ(ctrl->text->GetSize().x, 300 - w - 2);
  EXPECT_EQ(ctrl->spinner->GetPosition(), wxPoint(10 + 300 - w, 20));

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->AddSpacer(30);
  sizer->Add(ctrl, 0, wxEXPAND);
  panel->SetSizer(sizer);
  panel->SetSize(350, 200);
  panel->Layout();
  EXPECT_EQ(ctrl->text->GetPosition(), wxPoint(0, 30));
  EXPECT_EQ(ctrl->spinner->GetPosition().x, 350 - w);

  EXPECT_TRUE(ctrl->Enable(false));
  EXPECT_FALSE(ctrl->text->IsEnabled());
  EXPECT_FALSE(ctrl->spinner->IsEnabled());
  EXPECT_TRUE(ctrl->Show(false));
  EXPECT_FALSE(ctrl->text->IsShown());
  EXPECT_FALSE(ctrl->spinner->IsShown());

  // The control comes first among its parent's children; destroying them front
  // to back takes the parts with it.
  ASSERT_EQ(panel->GetChildren().size(), 3u);
  EXPECT_EQ(panel->GetChildren().GetFirst()->GetData(), ctrl);
  panel->GetChildren().GetFirst()->GetData()->Destroy();
  EXPECT_TRUE(panel->GetChildren().empty());
}

TEST_F(TimeCtrlTest, ClassesAreCreatableByName) {
  for (const char* name : {"MyTimeCtrl", "MyTextCtrl", "MySpinButton", "MyTimeChangeEvent"}) {
    std::unique_ptr<wxObject> object(wxCreateDynamicObject(name));
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->GetClassInfo()->GetClassName(), wxString(name));
  }
  std::unique_ptr<wxObject> event(wxCreateDynamicObject("MyTimeChangeEvent"));
  auto* e = static_cast<MyTimeChangeEvent*>(event.get());
  EXPECT_EQ(e->GetEventType(), wxEVT_NULL);
  EXPECT_EQ(e->GetId(), 0);
  EXPECT_TRUE(e->getTime().empty());
}

TEST(CurrentTimeString, TwelveHourFormWithMidnightAsZero) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    int h, m, s;
    const char* expected;
  };
  for (const Case& c : {Case{0, 5, 9, "00:05:09 AM"}, Case{12, 30, 0, "12:30:00 PM"},
                        Case{23, 59, 59, "11:59:59 PM"}, Case{11, 59, 59, "11:59:59 AM"},
                        Case{13, 0, 0, "01:00:00 PM"}}) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 15;
    tm.tm_hour = c.h;
    tm.tm_min = c.m;
    tm.tm_sec = c.s;
    EXPECT_EQ(currentTimeString(timegm(&tm)), c.expected);
  }
  constexpr std::time_t kFixed = 12 * 3600 + 60;
  TimeSource previous = setTimeSource([] { return kFixed; });
  EXPECT_EQ(currentTimeString(), "12:01:00 PM");
  setTimeSource(previous);
}

TEST(TimeText, OnlyTheControlsFormIsATime) {
  for (const char* good : {"12:30:00 PM", "01:00:00 AM", "11:59:59 PM", "00:05:09 AM"})
    EXPECT_TRUE(isValidTimeText(good)) << good;
  for (const char* bad : {"", "00:30:00 PM", "13:00:00 PM", "12:60:00 PM", "12:30:60 PM", "12:30:00 XM",
                          "12:30:00 pm", "12:30:00PM ", "1:30:00 PM", "12-30-00 PM", "12:30:00 PMX",
                          "+1:30:00 PM"})
    EXPECT_FALSE(isValidTimeText(bad)) << bad;
}

}  // namespace
