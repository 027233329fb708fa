// The answer panels: their controls, names, ids and fonts, the menu commands
// that change the name and the physician number, and answers that cannot be
// stored.

#include "StandardErrorCapture.h"
#include "platform/MessageBox.h"
#include "test_conversation_fixture.h"

#include <wx/font.h>


namespace conversationtest {
namespace {

// Checks the font that every answer control uses: twelve points, fixed pitch, normal style and
// weight, and no underline.
void expectPanelFont(wxWindow* control) {
  const wxFont font = control->GetFont();
  EXPECT_EQ(font.GetPointSize(), 12) << control->GetName();
  // "modern" is GTK's fixed-pitch family, which reads back as teletype.
  EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_TELETYPE) << control->GetName();
  EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_NORMAL);
  EXPECT_EQ(font.GetWeight(), wxFONTWEIGHT_NORMAL);
  EXPECT_FALSE(font.GetUnderlined());
}

using PanelsTest = ConversationTest;

TEST_F(PanelsTest, ChoicePanelsAreLaidOutWithoutToolkitComplaints) {
  // Standard error goes to a file so that toolkit messages can be searched for afterwards.
  StandardErrorCapture log(dir_.file("stderr.txt"));
  for (int groupAnswer : {3, 13, 25}) {  // the choices of groups 2, 9 and 18
    // setState(1, 0, id) makes start() resume at message id.
    setState(1, 0, groupAnswer);
    controller_->start();
    testsupport::pumpEvents(200);
    ASSERT_NE(input(std::to_string(groupAnswer).c_str()), nullptr);
  }
  frame_->SetSize(300, 260);  // a panel narrower than its labels
  testsupport::pumpEvents(300);
  const std::string text = log.text();
  // Markers that GTK prints on its own critical messages and warnings.
  EXPECT_EQ(text.find("Gtk-CRITICAL"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gtk-WARNING"), std::string::npos) << text;
}

// At the window's smallest size every answer panel of the sample shows each
// of its controls whole, inside the input panel, and GTK has nothing to say.
TEST_F(PanelsTest, AtTheSmallestSizeEveryPanelsControlsAreWhole) {
  // A patient name is stored so that texts which quote it take up their real length.
  exec("UPDATE CONFIGURATION SET VALUE='Anna' WHERE KEY='PATIENT_NAME'");
  StandardErrorCapture log(dir_.file("stderr.txt"));
  const wxSize smallest = frame_->GetMinClientSize();
  ASSERT_GT(smallest.y, 0) << "the window has no smallest size";
  frame_->SetSize(200, 150);  // smaller than it may be
  // The window manager may take a while to apply the size, so the test waits up to 30 seconds for
  // the client size to settle at the minimum.
  ASSERT_TRUE(testsupport::pumpEvents(30000, [&] { return frame_->GetClientSize() == smallest; }))
      << frame_->GetClientSize().x << "x" << frame_->GetClientSize().y;
  // Checks each shown child of the input panel: it must lie wholly inside the panel and not be
  // smaller than it needs.
  const auto expectWhole = [&] {
    const wxSize panel = frame_->inputPanel->GetClientSize();
    for (wxWindow* child : frame_->inputPanel->GetChildren()) {
      if (!child->IsShown()) continue;
      const std::string name = child->GetName().utf8_string();
      const wxRect rect = child->GetRect();
      EXPECT_GE(rect.x, 0) << name;
      EXPECT_GE(rect.y, 0) << name;
      // GetRight is x plus width minus one, so adding one gives the edge just past the control.
      EXPECT_LE(rect.GetRight() + 1, panel.x) << name << " is cut off at the right";
      EXPECT_LE(rect.GetBottom() + 1, panel.y) << name << " is cut off at the bottom";
      auto* text = wxDynamicCast(child, wxTextCtrl);
      if (text && text->IsMultiLine()) {
        EXPECT_GE(rect.height, child->GetMinSize().y) << name << " is squeezed";
        // A multi-line text shows all its lines when the scroll thumb covers the whole scroll
        // range.
        EXPECT_GE(text->GetScrollThumb(wxVERTICAL), text->GetScrollRange(wxVERTICAL)) << name << " is not whole";
      } else {
        // Single-line controls need at least their best size in both directions.
        EXPECT_GE(rect.width, child->GetBestSize().x) << name << " is squeezed";
        EXPECT_GE(rect.height, child->GetBestSize().y) << name << " is squeezed";
      }
    }
  };
  struct Step {
    int resumeAt;
    const char* panel;
    // An entry refused there, after which the line that says what is
    // expected stands on the panel as well.
    const char* refusedInput;
    // The submit id is used only together with refusedInput, and it is 0 where there is none.
    int submitId;
  };
  // resumeAt is the message that each panel is reached from.
  const Step steps[] = {{31, "name", nullptr, 0},
                        {33, "continue", nullptr, 0},
                        {34, "physician number", nullptr, 0},
                        {3, "feeling choice", nullptr, 0},
                        {13, "medication choice", nullptr, 0},
                        {25, "tip choice", nullptr, 0},
                        {10, "glucose", "GLUCOSE_NUMBER_INPUT", ID_SUBMIT_GLUCOSE},
                        {21, "step count", "PEDOMETER_INPUT", ID_SUBMIT_PEDOMETER}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.panel);
    setState(1, 0, step.resumeAt);
    controller_->start();
    testsupport::pumpEvents(400);
    ASSERT_FALSE(inputNames().empty());
    expectWhole();
    if (!step.refusedInput) continue;
    SCOPED_TRACE("after a refused entry");
    // "abc" is no number, so both number panels refuse it and add their hint line.
    answer(step.refusedInput, "abc", step.submitId);
    testsupport::pumpEvents(400);
    ASSERT_NE(input("ENTRY_HINT"), nullptr);
    expectWhole();
  }
  const std::string text = log.text();
  EXPECT_EQ(text.find("Gtk-CRITICAL"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gtk-WARNING"), std::string::npos) << text;
}

TEST_F(PanelsTest, TextPanelsHaveTheirInputAndSubmit) {
  struct Case {
    const char* inputName;
    int submitId;
  };
  // Each text panel is shown directly by its frame method rather than by the conversation.
  for (const Case& c : {Case{"NAME_INPUT", ID_SUBMIT_NAME}, Case{"PHYSICIANS_INPUT", ID_SUBMIT_PHYSICIAN_NUMBER},
                        Case{"PEDOMETER_INPUT", ID_SUBMIT_PEDOMETER}}) {
    SCOPED_TRACE(c.inputName);
    if (c.submitId == ID_SUBMIT_NAME) frame_->showNameInput();
    if (c.submitId == ID_SUBMIT_PHYSICIAN_NUMBER) frame_->showPhysicianNumberInput();
    if (c.submitId == ID_SUBMIT_PEDOMETER) frame_->showPedometerInput();
    // The panel holds only the input and a Submit named SUBMIT_BUTTON.
    ASSERT_EQ(inputNames(), (std::vector<std::string>{c.inputName, "SUBMIT_BUTTON"}));
    auto* field = wxDynamicCast(input(c.inputName), wxTextCtrl);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->IsEditable());
    EXPECT_TRUE(field->IsSingleLine());
    EXPECT_TRUE(field->GetValue().empty());
    // The input gets the focus as soon as it is shown.
    EXPECT_EQ(wxWindow::FindFocus(), field);
    auto* submit = wxDynamicCast(input("SUBMIT_BUTTON"), wxButton);
    ASSERT_NE(submit, nullptr);
    EXPECT_EQ(submit->GetId(), c.submitId);
    EXPECT_EQ(submit->GetLabel(), "Submit");
    expectPanelFont(field);
    expectPanelFont(submit);
  }
}

TEST_F(PanelsTest, ContinueButtonIsNamedAfterTheCurrentMessage) {
  setState(1, 0, 33);
  controller_->start();
  // The button is named after the current message's id.
  ASSERT_EQ(inputNames(), std::vector<std::string>{"33"});
  auto* button = wxDynamicCast(input("33"), wxButton);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetId(), ID_CONTINUE);
  EXPECT_EQ(button->GetLabel(), "Continue");
  expectPanelFont(button);
}

TEST_F(PanelsTest, ChoiceLabelsAreTheRawTextsAndTheHistoryStoresThem) {
  // The text holds both a name marker and an ampersand, to show that labels are neither filled in
  // nor read as markup.
  exec("UPDATE MESSAGE SET TEXT = 'Fine, (PATIENT) & happy' WHERE ID = 3");
  controller_->setPatientName("Ann");
  setState(1, 0, 1);
  controller_->start();
  auto* radio = wxDynamicCast(input("3"), wxRadioButton);
  ASSERT_NE(radio, nullptr);
  // The label shows "(PATIENT)" and the ampersand as stored.
  EXPECT_EQ(radio->GetLabelText(), "Fine, (PATIENT) & happy");
  EXPECT_FALSE(radio->GetValue());
  expectPanelFont(radio);
  // A hidden NO_CHOICE control is present, and the visible radio checked above does not start out
  // chosen.
  auto* none = input("NO_CHOICE");
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->IsShown());
  auto* submit = wxDynamicCast(input("SUBMIT_BUTTON"), wxButton);
  ASSERT_NE(submit, nullptr);
  EXPECT_EQ(submit->GetId(), ID_SUBMIT_CHOICE);

  // Choosing one answer clears the others.
  wxDynamicCast(input("5"), wxRadioButton)->SetValue(true);
  // choose(3) also clears the radio for message 5 that was set just above.
  choose(3);
  // The history stores the raw label text together with today's local date.
  EXPECT_EQ(rows("SELECT TYPE, DATE = date('now','localtime') FROM RESPONSE_HISTORY"),
            std::vector<std::string>{"Fine, (PATIENT) & happy|1"});
  EXPECT_EQ(currentGroup(), 6) << "the chosen answer's link is followed";
}

// A text as SQL that stores its bytes unchanged, valid UTF-8 or not.
std::string sqlBytes(const std::string& bytes) {
  // Each byte becomes two uppercase hex digits, so 0xFC gives "FC". Casting an X'..' blob to TEXT
  // stores those bytes unchanged.
  static const char* const digits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 0xF];
  }
  return "CAST(X'" + hex + "' AS TEXT)";
}

TEST_F(PanelsTest, TextsThatAreNotUtf8ShowAsLatin1) {
  // An older database holds Latin-1 bytes; UTF-8 texts stay as they are.
  exec("UPDATE MESSAGE SET TEXT = " + sqlBytes("Gr\xfc\xdf Gott, (PATIENT).") + " WHERE ID = 2");
  exec("UPDATE MESSAGE SET TEXT = " + sqlBytes("Caf\xe9 au lait") + " WHERE ID = 3");
  exec("UPDATE MESSAGE SET TEXT = " + sqlBytes("Sch\xc3\xb6n") + " WHERE ID = 4");
  exec("UPDATE MESSAGE SET TEXT = " + sqlBytes("Um wie viel Uhr haben Sie gemessen? \xa1") + " WHERE ID = 9");
  exec("UPDATE MESSAGE SET TEXT = " + sqlBytes("Wert in mg/dL \xb1 5?") + " WHERE ID = 10");
  exec("UPDATE CONFIGURATION SET VALUE = 'Ann' WHERE KEY = 'PATIENT_NAME'");
  setState(1, 0, 2);
  controller_->start();
  // Latin-1 decoding gives ü and ß, and the name is still filled in.
  EXPECT_EQ(frame_->messageText->GetValue(), wxString(L"Gr\u00fc\u00df Gott, Ann."));
  auto* latin1 = wxDynamicCast(input("3"), wxRadioButton);
  auto* utf8 = wxDynamicCast(input("4"), wxRadioButton);
  ASSERT_NE(latin1, nullptr);
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(latin1->GetLabelText(), wxString(L"Caf\u00e9 au lait"));
  EXPECT_EQ(utf8->GetLabelText(), wxString(L"Sch\u00f6n"));

  // The history keeps the label's bytes as stored.
  choose(3);
  // The hex shows that E9 is stored as one byte, the label's bytes as they were.
  EXPECT_EQ(rows("SELECT hex(TYPE) FROM RESPONSE_HISTORY"), std::vector<std::string>{"436166E9206175206C616974"});

  // The glucose panel's questions are decoded the same way.
  setState(1, 0, 10);
  controller_->start();
  auto* timeQuestion = wxDynamicCast(input("GLUCOSE_TIME_MESSAGE"), wxTextCtrl);
  auto* levelQuestion = wxDynamicCast(input("GLUCOSE_NUMBER_MESSAGE"), wxTextCtrl);
  ASSERT_NE(timeQuestion, nullptr);
  ASSERT_NE(levelQuestion, nullptr);
  EXPECT_EQ(timeQuestion->GetValue(), wxString(L"Um wie viel Uhr haben Sie gemessen? \u00a1"));
  EXPECT_EQ(levelQuestion->GetValue(), wxString(L"Wert in mg/dL \u00b1 5?"));
}

TEST_F(PanelsTest, EmptyChoiceListGivesSubmitAlone) {
  // An empty result gives only the hidden placeholder and Submit.
  frame_->showChoices(QueryResult{});
  EXPECT_EQ(inputNames(), (std::vector<std::string>{"NO_CHOICE", "SUBMIT_BUTTON"}));
  // Submit needs a current message to answer, even though there is nothing to choose.
  controller_->currentMessage = MessageTable::getById(controller_->connection, 1);
  click(ID_SUBMIT_CHOICE);
  // With nothing chosen, nothing is stored.
  EXPECT_TRUE(rows("SELECT * FROM RESPONSE_HISTORY").empty());
}

TEST_F(PanelsTest, ChangeNameDuringAChoiceBringsTheChoiceBackWithTheNewName) {
  exec("UPDATE CONFIGURATION SET VALUE = 'Ann' WHERE KEY = 'PATIENT_NAME'");
  setState(1, 0, 2);
  controller_->start();
  // Menu commands act only while this flag is set, as the disabled-menus test shows.
  frame_->menusEnabled = true;

  menu(ID_CHANGE_NAME);
  EXPECT_TRUE(frame_->changingName);
  // The saved state stays at message 2 while group 21's name panel is shown, so the conversation
  // can return there.
  EXPECT_EQ(state(), "1|0|2");
  EXPECT_EQ(currentGroup(), 21);
  ASSERT_NE(input("NAME_INPUT"), nullptr);

  // A second change command while the panel is open keeps the place to return to.
  menu(ID_PHYSICIAN_NUMBER);
  menu(ID_CHANGE_NAME);
  // A name change coming after the physician number command clears the physician flag.
  EXPECT_FALSE(frame_->changingPhysicianNumber);
  EXPECT_EQ(state(), "1|0|2");
  ASSERT_NE(input("NAME_INPUT"), nullptr);

  answer("NAME_INPUT", "Bob", ID_SUBMIT_NAME);
  EXPECT_FALSE(frame_->changingName);
  EXPECT_EQ(rows("SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PATIENT_NAME'"), std::vector<std::string>{"Bob"});
  EXPECT_EQ(currentId(), 2);
  EXPECT_EQ(message(), "Hello Bob, welcome back. How are you feeling today?");
  // Message 2's choices are rebuilt, and its text quotes the new name.
  EXPECT_EQ(inputNames(), (std::vector<std::string>{"NO_CHOICE", "3", "4", "5", "SUBMIT_BUTTON"}));
}

TEST_F(PanelsTest, ChangePhysicianNumberResumesTheContinueMessage) {
  // Message 18 has a Continue button and quotes the physician number.
  setState(1, 0, 18);
  controller_->start();
  frame_->menusEnabled = true;
  menu(ID_PHYSICIAN_NUMBER);
  EXPECT_EQ(currentGroup(), 23);
  answer("PHYSICIANS_INPUT", "555 0123", ID_SUBMIT_PHYSICIAN_NUMBER);
  EXPECT_EQ(currentId(), 18);
  EXPECT_NE(message().find("call 555 0123."), std::string::npos) << message();
  EXPECT_EQ(inputNames(), std::vector<std::string>{"18"});
}

TEST_F(PanelsTest, MenuCommandsDoNothingWhileDisabled) {
  setState(1, 0, 2);
  controller_->start();
  frame_->menusEnabled = false;
  menu(ID_CHANGE_NAME);
  menu(ID_PHYSICIAN_NUMBER);
  EXPECT_FALSE(frame_->changingName);
  EXPECT_FALSE(frame_->changingPhysicianNumber);
  EXPECT_EQ(currentId(), 2);
  EXPECT_NE(input("3"), nullptr);
}

TEST_F(PanelsTest, AnswerThatCannotBeStoredStaysOnScreen) {
  struct Case {
    const char* table;
    const char* event;
    int messageId;
  };
  // Each case pairs a table with the kind of write its answer makes there.
  for (const Case& c : {Case{"EXERCISE", "INSERT", 21}, Case{"RESPONSE_HISTORY", "INSERT", 2},
                        Case{"CONFIGURATION", "UPDATE", 31}}) {
    SCOPED_TRACE(c.table);
    exec(std::string("CREATE TRIGGER refuse BEFORE ") + c.event + " ON " + c.table +
         " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    setState(1, 0, c.messageId);
    controller_->start();
    // The panel and the message are recorded so they can be compared after the failure.
    const std::vector<std::string> panel = inputNames();
    const std::string shown = message();
    testsupport::MessageBoxRecorder boxes;
    ErrorCapture errors;
    if (c.messageId == 21) answer("PEDOMETER_INPUT", "5000", ID_SUBMIT_PEDOMETER);
    if (c.messageId == 2) choose(4);
    if (c.messageId == 31) answer("NAME_INPUT", "Ann", ID_SUBMIT_NAME);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].message.find("could not be saved"), std::string::npos);
    EXPECT_EQ(inputNames(), panel);
    EXPECT_EQ(message(), shown);
    EXPECT_EQ(currentId(), c.messageId);
    // The saved state is unchanged.
    EXPECT_EQ(state(), "1|0|" + std::to_string(c.messageId));
    if (c.messageId == 21) {
      EXPECT_EQ(wxDynamicCast(input("PEDOMETER_INPUT"), wxTextCtrl)->GetValue(), "5000");
    }
    if (c.messageId == 31) {
      EXPECT_EQ(wxDynamicCast(input("NAME_INPUT"), wxTextCtrl)->GetValue(), "Ann");
      // When the write fails, the name held in memory stays empty.
      EXPECT_EQ(controller_->patientName, "");
    }
    exec("DROP TRIGGER refuse");
  }
}

TEST_F(PanelsTest, DoubleClickOnASubmitThatCannotBeStoredShowsOneBox) {
  struct Case {
    const char* table;
    int messageId;
    const char* inputName;
    int submitId;
  };
  for (const Case& c : {Case{"EXERCISE", 21, "PEDOMETER_INPUT", ID_SUBMIT_PEDOMETER},
                        Case{"GLUCOSE", 10, "GLUCOSE_NUMBER_INPUT", ID_SUBMIT_GLUCOSE}}) {
    SCOPED_TRACE(c.table);
    exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + c.table +
         " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    setState(1, 0, c.messageId);
    controller_->start();
    auto* field = wxDynamicCast(input(c.inputName), wxTextCtrl);
    ASSERT_NE(field, nullptr);
    field->ChangeValue("120");
    wxWindow* submit = nullptr;
    for (wxWindow* child : frame_->inputPanel->GetChildren())
      if (child->GetId() == c.submitId) submit = child;
    ASSERT_NE(submit, nullptr);

    // A box is modal: while it is open the toolkit goes on handling what is queued.
    int boxes = 0;
    // The hook counts boxes and handles queued events while a box is open, so a second queued
    // click is handled during the first box.
    platform::setMessageBoxHook([&boxes](const std::string&, const std::string&, long) {
      ++boxes;
      testsupport::pumpEvents(50);
      return static_cast<int>(wxOK);
    });
    ErrorCapture errors;
    // The two clicks are sent one after the other, before any event handling.
    for (int i = 0; i < 2; ++i) {
      wxCommandEvent event(wxEVT_BUTTON, c.submitId);
      event.SetEventObject(submit);
      submit->ProcessWindowEvent(event);
    }
    testsupport::pumpEvents(100);
    platform::setMessageBoxHook({});
    // The second click is dropped while the first one's box is open.
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(input(c.inputName), field) << "the panel stays for another try";

    // The next click is handled again.
    exec("DROP TRIGGER refuse");
    click(c.submitId);
    // Exactly one row is stored once the trigger is gone.
    EXPECT_EQ(rows(std::string("SELECT count(*) FROM ") + c.table), std::vector<std::string>{"1"});
  }
}

TEST_F(PanelsTest, SecondClickOnTheSameButtonIsDropped) {
  setState(1, 0, 33);
  controller_->start();
  wxWindow* button = input("33");
  ASSERT_NE(button, nullptr);
  for (int i = 0; i < 2; ++i) {
    wxCommandEvent event(wxEVT_BUTTON, ID_CONTINUE);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }
  // Both clicks are in before either is handled; the button is still there.
  EXPECT_EQ(input("33"), button);
  testsupport::pumpEvents(50);
  // Continuing from message 33 leads to group 23's physician number panel, which is one step only.
  EXPECT_EQ(currentGroup(), 23) << "one step, not two";
  EXPECT_NE(input("PHYSICIANS_INPUT"), nullptr);
}

}  // namespace
}  // namespace conversationtest
