// The answer panels driven by a real keyboard and mouse (the X server's test
// extension): every panel gives its first control the focus when it appears,
// so the menu commands' keys reach their commands instead of opening a menu,
// and the patient can answer the whole conversation with the keyboard.

#include "../test_conversation_fixture.h"
#include "Screen.h"

#include <wx/menu.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

namespace conversationtest {
namespace {

using testsupport::pumpEvents;

class PanelKeysTest : public ConversationTest {
 protected:
  void SetUp() override {
    ConversationTest::SetUp();
    if (HasFatalFailure()) return;
    exec("UPDATE CONFIGURATION SET VALUE='Ann' WHERE KEY='PATIENT_NAME'");
    frame_->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
      ++menusOpened_;
      event.Skip();
    });
    saved_ = Frame::colourChooser;
    counter_ = &fontCommands_;
    // The font colour command is counted; its dialog is answered with Cancel.
    Frame::colourChooser = [](wxWindow*, const wxString& title, wxColour&) {
      if (title.Contains("font")) ++*counter_;
      return false;
    };
    frame_->Raise();
    ASSERT_TRUE(pumpEvents(5000, [&] { return frame_->IsActive(); })) << "the window does not get the focus";
  }
  void TearDown() override {
    Frame::colourChooser = saved_;
    ConversationTest::TearDown();
  }

  // Presses a key as a keyboard would and lets the window handle it.
  void press(int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator keyboard;
    keyboard.Char(key, modifiers);
    pumpEvents(300);
  }
  void type(const std::string& text) {
    wxUIActionSimulator keyboard;
    keyboard.Text(text.c_str());
    pumpEvents(200);
  }

  // The panel that has just appeared has the focus on `first`, and Alt+F
  // there reaches the font colour command and opens no menu.
  void expectFocusAndCommandKeys(const char* first, const std::string& panel) {
    pumpEvents(3000, [&] { return wxWindow::FindFocus() && wxWindow::FindFocus()->GetName() == first; });
    wxWindow* focus = wxWindow::FindFocus();
    EXPECT_TRUE(focus && focus->GetName() == first)
        << panel << ": the focus is on " << (focus ? focus->GetName().utf8_string() : std::string("nothing"));
    const int commands = fontCommands_;
    const int menus = menusOpened_;
    press('f', wxMOD_ALT);
    pumpEvents(1000, [&] { return fontCommands_ > commands || menusOpened_ > menus; });
    EXPECT_EQ(fontCommands_, commands + 1) << panel << ": Alt+F does not reach the font colour command";
    if (menusOpened_ > menus) {
      ADD_FAILURE() << panel << ": Alt+F opened a menu";
      press(WXK_ESCAPE);
    }
  }

  // Waits until the input panel shows the control named `name`.
  bool shows(const char* name) {
    return pumpEvents(5000, [&] { return input(name) != nullptr; });
  }

  int fontCommands_ = 0;
  int menusOpened_ = 0;
  static int* counter_;
  Frame::ColourChooser saved_ = nullptr;
};

int* PanelKeysTest::counter_ = nullptr;

TEST_F(PanelKeysTest, AChoiceReachedByClickingContinueHasTheFocus) {
  setState(1, 0, 35);  // "... Press Continue to start your first check-in."
  controller_->start();
  ASSERT_TRUE(shows("35"));
  wxWindow* button = input("35");
  wxUIActionSimulator mouse;
  mouse.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
  pumpEvents(200);
  mouse.MouseClick();
  ASSERT_TRUE(shows("3")) << "the choice of group 2";
  expectFocusAndCommandKeys("3", "the choice after Continue");
}

// Return submits the choice as it submits every other panel: after an answer
// is picked with the arrows, and not before one is.
TEST_F(PanelKeysTest, ReturnSubmitsTheAnswerPickedWithTheArrows) {
  setState(1, 0, 35);
  controller_->start();
  ASSERT_TRUE(shows("35"));
  press(WXK_RETURN);
  ASSERT_TRUE(shows("3")) << "the choice of group 2";
  pumpEvents(3000, [&] { return wxWindow::FindFocus() == input("3"); });
  press(WXK_RETURN);
  EXPECT_NE(input("3"), nullptr) << "nothing was picked: the choice stays";
  EXPECT_TRUE(rows("SELECT TYPE FROM RESPONSE_HISTORY").empty());
  press(WXK_DOWN);
  ASSERT_TRUE(wxDynamicCast(input("4"), wxRadioButton) && wxDynamicCast(input("4"), wxRadioButton)->GetValue());
  press(WXK_RETURN);
  EXPECT_TRUE(pumpEvents(3000, [&] { return input("4") == nullptr; })) << "Return did not submit the choice";
  EXPECT_EQ(rows("SELECT TYPE FROM RESPONSE_HISTORY"), std::vector<std::string>{"Okay"});
  EXPECT_TRUE(shows("GLUCOSE_NUMBER_INPUT")) << "the conversation follows the answer";
}

// Every stop of Tab, in every panel, shows that it has the focus: its place on
// the screen looks different with the focus than without it.
TEST_F(PanelKeysTest, EveryTabStopShowsTheFocus) {
  struct Panel {
    const char* name;
    int message;  // the current message whose panel is shown
    const char* shows;
  };
  const Panel panels[] = {
      {"Continue", 35, "35"},
      {"choice", 1, "3"},
      {"name", 31, "NAME_INPUT"},
      {"physician number", 34, "PHYSICIANS_INPUT"},
      {"step count", 22, "PEDOMETER_INPUT"},
      {"glucose", 7, "GLUCOSE_NUMBER_INPUT"},
  };
  for (const Panel& panel : panels) {
    setState(1, 0, panel.message);
    controller_->start();
    ASSERT_TRUE(shows(panel.shows)) << panel.name;
    pumpEvents(500);
    // GTK shows the focus once a key has moved it.
    press(WXK_TAB);
    // Round the Tab order once: each stop as it looks with the focus, then as
    // it looks once the focus has gone on to the next.
    std::vector<wxWindow*> stops;
    std::vector<screen::ScreenShot> focused;
    for (int tab = 0; tab < 20; ++tab) {
      wxWindow* focus = wxWindow::FindFocus();
      ASSERT_NE(focus, nullptr) << panel.name << ": no window has the focus";
      const screen::ScreenShot now = screen::ScreenShot::of(focus->GetScreenRect());
      if (!stops.empty()) {
        const screen::ScreenShot after = screen::ScreenShot::of(stops.back()->GetScreenRect());
        EXPECT_GT(after.differingPixels(focused.back(), wxRect()), 0)
            << panel.name << ": the Tab stop " << stops.back()->GetName() << " ("
            << stops.back()->GetClassInfo()->GetClassName() << ") shows no focus";
      }
      if (!stops.empty() && focus == stops.front()) break;
      stops.push_back(focus);
      focused.push_back(now);
      press(WXK_TAB);
    }
    EXPECT_EQ(stops.empty() ? nullptr : wxWindow::FindFocus(), stops.empty() ? nullptr : stops.front())
        << panel.name << ": Tab does not come round";
  }
}

TEST_F(PanelKeysTest, TheKeyboardAnswersTheWholeConversation) {
  setState(0, 1, 31);  // the first run: the name first
  controller_->start();

  struct Step {
    const char* shows;  // a control of the panel
    const char* focus;  // the control that has the focus
    const char* panel;
    const char* text;   // typed, then the keys pressed
    std::vector<int> keys;
  };
  const Step steps[] = {
      {"NAME_INPUT", "NAME_INPUT", "name", "Ann", {WXK_RETURN}},
      {"33", "33", "Continue after the name", "", {WXK_RETURN}},
      {"PHYSICIANS_INPUT", "PHYSICIANS_INPUT", "physician number", "5550100", {WXK_RETURN}},
      {"35", "35", "Continue after the number", "", {WXK_SPACE}},
      // The first answer has the focus; Space chooses it, Tab goes on to Submit.
      {"3", "3", "how are you", "", {WXK_SPACE, WXK_TAB, WXK_RETURN}},
      {"GLUCOSE_NUMBER_INPUT", "GLUCOSE_NUMBER_INPUT", "glucose", "150", {WXK_RETURN}},
      {"13", "13", "medication", "", {WXK_SPACE, WXK_TAB, WXK_SPACE}},
      {"17", "17", "Continue after the medication", "", {WXK_RETURN}},
      {"PEDOMETER_INPUT", "PEDOMETER_INPUT", "step count", "12000", {WXK_RETURN}},
      // Down moves to the second answer and chooses it.
      {"26", "25", "tip", "", {WXK_DOWN, WXK_TAB, WXK_RETURN}},
  };
  for (const Step& step : steps) {
    ASSERT_TRUE(shows(step.shows)) << step.panel;
    expectFocusAndCommandKeys(step.focus, step.panel);
    if (*step.text) type(step.text);
    for (int key : step.keys) press(key);
  }

  ASSERT_TRUE(pumpEvents(5000, [&] { return frame_->conversationEnded; })) << "the conversation did not end";
  EXPECT_EQ(rows("SELECT KEY, VALUE FROM CONFIGURATION"),
            (std::vector<std::string>{"PATIENT_NAME|Ann", "PHYSICIAN_NUMBER|5550100"}));
  EXPECT_EQ(rows("SELECT TYPE FROM RESPONSE_HISTORY"),
            (std::vector<std::string>{"Great", "Yes, I have taken it", "No, thank you"}));
  EXPECT_EQ(rows("SELECT GLUCOSE_LEVEL FROM GLUCOSE"), std::vector<std::string>{"150"});
  EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), std::vector<std::string>{"12000"});
}

}  // namespace
}  // namespace conversationtest
