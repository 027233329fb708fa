// What the patient types into the answer panels: step counts and glucose
// levels as people write numbers, names with stray blanks and control
// characters, and the most an input takes.

#include "ColourCommand.h"
#include "app/MyTimeCtrl.h"
#include "test_conversation_fixture.h"

#include <wx/stattext.h>

#include <dlfcn.h>

#include <climits>

namespace conversationtest {
namespace {

const char* const kHintName = "ENTRY_HINT";
const char* const kStepsHint = "Please type the number of steps as digits, such as 8500.";
const char* const kLevelHint = "Please type your blood glucose level as digits, such as 120.";

class EntriesTest : public ConversationTest {
 protected:
  // The step-count question of group 15.
  void openPedometer() {
    setState(1, 0, 21);
    controller_->start();
    ASSERT_NE(input("PEDOMETER_INPUT"), nullptr);
  }
  // The glucose panel of group 6, as a resumed conversation opens it.
  void openGlucose() {
    controller_->currentMessage = MessageTable::getById(controller_->connection, 10);
    ASSERT_NE(controller_->currentMessage, nullptr);
    controller_->presentCurrent();
    ASSERT_NE(input("GLUCOSE_NUMBER_INPUT"), nullptr);
  }

  wxTextCtrl* field(const char* name) const { return wxDynamicCast(input(name), wxTextCtrl); }
  wxStaticText* hint() const { return wxDynamicCast(input(kHintName), wxStaticText); }

  // A refused entry: the input stays, emptied, with the refusal line below
  // it; shown in the input panel, whole, in the window's font colour on the
  // panel, and with the line breaks taken out, the text.
  void expectRefused(const char* inputName, const char* text) {
    ASSERT_NE(field(inputName), nullptr) << "the question stays";
    EXPECT_TRUE(field(inputName)->GetValue().empty());
    wxStaticText* line = hint();
    ASSERT_NE(line, nullptr) << "no line says what is expected";
    EXPECT_TRUE(line->IsShownOnScreen());
    wxString shown = line->GetLabel();
    shown.Replace("\n", " ");
    EXPECT_EQ(shown, text);
    EXPECT_EQ(line->GetForegroundColour(), frame_->messageText->GetForegroundColour());
    EXPECT_EQ(line->GetFont().GetPointSize(), 12);
    const wxRect panel(wxPoint(0, 0), frame_->inputPanel->GetClientSize());
    EXPECT_TRUE(panel.Contains(line->GetRect())) << "the line is cut off: " << line->GetRect().x << ","
                                                 << line->GetRect().y << " " << line->GetRect().width << "x"
                                                 << line->GetRect().height << " in " << panel.width << "x"
                                                 << panel.height;
  }
};

TEST_F(EntriesTest, StepCountsAsPeopleWriteThemAreStoredWhole) {
  struct Case {
    const char* typed;
    int stored;
    int feedbackGroup;
  };
  const Case cases[] = {
      {"10,000", 10000, 16},        {"10.000", 10000, 16},          {"10 000", 10000, 16},
      {"10\u00a0000", 10000, 16},   {"10\u202f000", 10000, 16},     {"1,234,567", 1234567, 16},
      {"8500", 8500, 17},           {" 8500 ", 8500, 17},           {"9.999", 9999, 17},
      {"2147483647", INT_MAX, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    exec("DELETE FROM EXERCISE");
    openPedometer();
    answer("PEDOMETER_INPUT", c.typed, ID_SUBMIT_PEDOMETER);
    EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), std::vector<std::string>{std::to_string(c.stored)});
    EXPECT_EQ(currentGroup(), c.feedbackGroup);
  }
}

TEST_F(EntriesTest, StepCountThatIsNoWholeNumberIsRefusedWithALineSayingWhatIsExpected) {
  openPedometer();
  const std::string shown = message();
  for (const char* typed : {"5,6", "1e3", "1e20", "120.7", "12abc", "7500 steps", "abc", "0", "-5", "",
                            "\u0661\u0662\u0660", "\uff11\uff12\uff10", "2147483648", "10,00", "1,000.000",
                            "10  000", "99999999999999999999"}) {
    SCOPED_TRACE(typed);
    answer("PEDOMETER_INPUT", typed, ID_SUBMIT_PEDOMETER);
    EXPECT_TRUE(rows("SELECT * FROM EXERCISE").empty());
    expectRefused("PEDOMETER_INPUT", kStepsHint);
    EXPECT_EQ(currentGroup(), 15);
    EXPECT_EQ(message(), shown);
    EXPECT_EQ(state(), "1|0|21");
  }
  // One line, however often the entry is refused; it goes with the panel.
  int lines = 0;
  for (wxWindow* child : frame_->inputPanel->GetChildren()) lines += child->GetName() == kHintName;
  EXPECT_EQ(lines, 1);
  answer("PEDOMETER_INPUT", "6000", ID_SUBMIT_PEDOMETER);
  EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), std::vector<std::string>{"6000"});
  EXPECT_EQ(hint(), nullptr);
}

TEST_F(EntriesTest, GlucoseLevelsAsPeopleWriteThemAreStoredWhole) {
  for (const char* typed : {"120", " 120 ", "1,000", "1 000", "1.000"}) {
    SCOPED_TRACE(typed);
    exec("DELETE FROM GLUCOSE");
    openGlucose();
    wxDynamicCast(input("GLUCOSE_TIME_SELECT"), MyTimeCtrl)->text->ChangeValue("10:00:00 AM");
    answer("GLUCOSE_NUMBER_INPUT", typed, ID_SUBMIT_GLUCOSE);
    const int level = std::string(typed).find("000") != std::string::npos ? 1000 : 120;
    EXPECT_EQ(rows("SELECT GLUCOSE_LEVEL, TIME FROM GLUCOSE"),
              std::vector<std::string>{std::to_string(level) + "|10:00:00"});
    EXPECT_EQ(input("GLUCOSE_NUMBER_INPUT"), nullptr) << "the conversation went on";
  }
}

TEST_F(EntriesTest, GlucoseLevelThatIsNoWholeNumberIsRefusedWithALineSayingWhatIsExpected) {
  openGlucose();
  for (const char* typed : {"5,6", "1e3", "120.7", "12abc", "150mg", "0", "-5", "", "abc",
                            "\u0661\u0662\u0660", "\uff11\uff12\uff10", "2147483648"}) {
    SCOPED_TRACE(typed);
    answer("GLUCOSE_NUMBER_INPUT", typed, ID_SUBMIT_GLUCOSE);
    EXPECT_TRUE(rows("SELECT * FROM GLUCOSE").empty());
    expectRefused("GLUCOSE_NUMBER_INPUT", kLevelHint);
    EXPECT_EQ(currentId(), 10);
  }
  // The line does not take the place of the Submit button, which still
  // names the time question: after a low reading its group follows.
  exec("INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (60, '2026-12-01', '07:00:00')");
  answer("GLUCOSE_NUMBER_INPUT", "80", ID_SUBMIT_GLUCOSE);
  EXPECT_EQ(rows("SELECT GLUCOSE_LEVEL FROM GLUCOSE"), (std::vector<std::string>{"60", "80"}));
  EXPECT_EQ(currentGroup(), 8) << "the time question's group followed";
}

TEST_F(EntriesTest, RefusalLineTakesTheFontColourChosenWhileItShows) {
  openPedometer();
  answer("PEDOMETER_INPUT", "abc", ID_SUBMIT_PEDOMETER);
  ASSERT_NE(hint(), nullptr);
  testsupport::chooseColour(frame_, ID_FONT_COLOUR, wxColour(20, 90, 160));
  EXPECT_EQ(hint()->GetForegroundColour(), wxColour(20, 90, 160));
  answer("PEDOMETER_INPUT", "x", ID_SUBMIT_PEDOMETER);
  EXPECT_EQ(hint()->GetForegroundColour(), wxColour(20, 90, 160));
}

TEST_F(EntriesTest, NamesAreTrimmedAndLoseTheirControlCharacters) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"  Ann O'Neil  ", "Ann O'Neil"},
      {"\tAnn\n", "Ann"},
      {"Ann\tLee", "AnnLee"},
      {"Ann\nLee\r\x01\x7f", "AnnLee"},
      {"\u00a0Zo\u00eb\u202f", "Zo\u00eb"},
      {"Ann\u2028Lee\u0085", "AnnLee"},
      {"Jos\u00e9 Mar\u00eda", "Jos\u00e9 Mar\u00eda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    setState(1, 1, 29);
    controller_->start();
    ASSERT_NE(input("NAME_INPUT"), nullptr);
    answer("NAME_INPUT", c.typed, ID_SUBMIT_NAME);
    EXPECT_EQ(rows("SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PATIENT_NAME'"), std::vector<std::string>{c.stored});
    EXPECT_EQ(controller_->patientName, c.stored);
    EXPECT_EQ(message(), std::string("Nice to meet you, ") + c.stored + "! Press Continue.");
  }
}

TEST_F(EntriesTest, NameOfBlanksOrControlCharactersIsRefusedAsAnEmptyOne) {
  exec("UPDATE CONFIGURATION SET VALUE = 'Ann' WHERE KEY = 'PATIENT_NAME'");
  controller_->setPatientName("Ann");
  setState(1, 1, 29);
  controller_->start();
  const std::string shown = message();
  for (const char* typed : {"   ", "\t\n", "\u00a0 \u202f", "\x01\x02", ""}) {
    SCOPED_TRACE(typed);
    answer("NAME_INPUT", typed, ID_SUBMIT_NAME);
    EXPECT_EQ(rows("SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PATIENT_NAME'"), std::vector<std::string>{"Ann"});
    EXPECT_EQ(controller_->patientName, "Ann");
    ASSERT_NE(input("NAME_INPUT"), nullptr) << "the question stays";
    EXPECT_EQ(message(), shown);
    EXPECT_EQ(currentGroup(), 21);
  }

  // Through the Change name command as well: the place to come back to stays.
  setState(1, 0, 2);
  controller_->start();
  frame_->menusEnabled = true;
  menu(ID_CHANGE_NAME);
  answer("NAME_INPUT", "  ", ID_SUBMIT_NAME);
  EXPECT_TRUE(frame_->changingName);
  EXPECT_NE(input("NAME_INPUT"), nullptr);
  answer("NAME_INPUT", " Bob ", ID_SUBMIT_NAME);
  EXPECT_EQ(rows("SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PATIENT_NAME'"), std::vector<std::string>{"Bob"});
  EXPECT_EQ(message(), "Hello Bob, welcome back. How are you feeling today?");
}

TEST_F(EntriesTest, NameAndNumberInputsTakeAtMostTwoHundredCharacters) {
  using MaxLengthFn = int (*)(void*);
  auto maxLength = reinterpret_cast<MaxLengthFn>(dlsym(RTLD_DEFAULT, "gtk_entry_get_max_length"));
  ASSERT_NE(maxLength, nullptr);
  const wxString tooLong(wxUniChar(0x00e9), 300);
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"NAME_INPUT", [this] { frame_->showNameInput(); }},
      {"PHYSICIANS_INPUT", [this] { frame_->showPhysicianNumberInput(); }},
      {"PEDOMETER_INPUT", [this] { frame_->showPedometerInput(); }},
      {"GLUCOSE_NUMBER_INPUT", [this] { openGlucose(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    wxTextCtrl* entry = field(c.name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(maxLength(entry->GetHandle()), 200);
    entry->SetValue(tooLong);
    EXPECT_LE(entry->GetValue().length(), 200u);
    entry->SetValue(tooLong.Left(200));
    entry->AppendText("x");
    EXPECT_EQ(entry->GetValue(), tooLong.Left(200));
  }
}

}  // namespace
}  // namespace conversationtest
