// What the patient types into the answer panels: step counts and glucose
// levels as people write numbers, names with stray blanks and control
// characters, and the most an input takes.

#include "ColourCommand.h"
#include "app/MyTimeCtrl.h"
#include "DatabaseFaults.h"
#include "test_conversation_fixture.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/stattext.h>



namespace conversationtest {
namespace {

const char* const kHintName = "ENTRY_HINT";
const char* const kStepsHint = "Please type the number of steps, 1 to 200,000, such as 8500.";
const char* const kLevelHint = "Please type your blood glucose level, 10 to 1,000, such as 120.";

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
      {"10\u00a0000", 10000, 16},   {"10\u202f000", 10000, 16},     {"100,000", 100000, 16},
      {"8500", 8500, 17},           {" 8500 ", 8500, 17},           {"9.999", 9999, 17},
      {"200,000", 200000, 16},      {"1", 1, 17},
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
                            "10  000", "99999999999999999999",
                            // more than a pedometer counts
                            "200001", "200.001", "1,234,567", "2147483647"}) {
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
  struct Case {
    const char* typed;
    int stored;
  };
  for (const Case& c : {Case{"120", 120}, Case{" 120 ", 120}, Case{"1,000", 1000}, Case{"1 000", 1000},
                        Case{"1.000", 1000}, Case{"10", 10}, Case{"600", 600}}) {
    SCOPED_TRACE(c.typed);
    exec("DELETE FROM GLUCOSE");
    openGlucose();
    wxDynamicCast(input("GLUCOSE_TIME_SELECT"), MyTimeCtrl)->text->ChangeValue("10:00:00 AM");
    answer("GLUCOSE_NUMBER_INPUT", c.typed, ID_SUBMIT_GLUCOSE);
    EXPECT_EQ(rows("SELECT GLUCOSE_LEVEL, TIME FROM GLUCOSE"),
              std::vector<std::string>{std::to_string(c.stored) + "|10:00:00"});
    EXPECT_EQ(input("GLUCOSE_NUMBER_INPUT"), nullptr) << "the conversation went on";
  }
}

TEST_F(EntriesTest, GlucoseLevelThatIsNoWholeNumberIsRefusedWithALineSayingWhatIsExpected) {
  openGlucose();
  for (const char* typed : {"5,6", "1e3", "120.7", "12abc", "150mg", "0", "-5", "", "abc",
                            "\u0661\u0662\u0660", "\uff11\uff12\uff10", "2147483648",
                            // what no meter reads
                            "2147483647", "1.234.567", "1000000", "1001", "9", "1"}) {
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

// The name and the physician number are cleaned alike: without the blanks
// around them, a run of control characters between words as one blank, and
// without the invisible characters that would hide or reorder what is shown.
TEST_F(EntriesTest, NamesAndNumbersAreTrimmedAndCleanedAlike) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"  Ann O'Neil  ", "Ann O'Neil"},
      {"\tAnn\n", "Ann"},
      {"Ann\tLee", "Ann Lee"},
      {"Ann\tMarie\nSmith", "Ann Marie Smith"},
      {"Ann\tMarie\nSmith\r\n", "Ann Marie Smith"},
      {"Ann\nLee\r\x01\x7f", "Ann Lee"},
      {"Ann\r\nLee", "Ann Lee"},
      {"Ann \tLee", "Ann Lee"},
      {"Ann  Lee", "Ann  Lee"},
      {"\u00a0Zo\u00eb\u202f", "Zo\u00eb"},
      {"Ann\u2028Lee\u0085", "Ann Lee"},
      {"Jos\u00e9 Mar\u00eda", "Jos\u00e9 Mar\u00eda"},
      {"\u200bAna\u202eeL\u202c\ufeff", "AnaeL"},
      {"\u202aAnn\u202b \u202dLee\u2066\u2067\u2068\u2069", "Ann Lee"},
      {"\u0645\u0647\u200c\u0646\u0627\u0632", "\u0645\u0647\u200c\u0646\u0627\u0632"},
      {"555\t0100", "555 0100"},
      {"555\u200b-0100\ufeff", "555-0100"},
  };
  struct Input {
    const char* name;
    int submitId;
    int stateMessage;  // the message the conversation resumes at, which asks for it
    const char* key;
    const char* before;
    const char* after;
  };
  const Input inputs[] = {
      {"NAME_INPUT", ID_SUBMIT_NAME, 29, "PATIENT_NAME", "Nice to meet you, ", "! Press Continue."},
      {"PHYSICIANS_INPUT", ID_SUBMIT_PHYSICIAN_NUMBER, 34, "PHYSICIAN_NUMBER", "Thank you. Your physician's number ",
       " is saved. Press Continue to start your first check-in."},
  };
  for (const Input& in : inputs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(in.name) + " " + c.typed);
      setState(1, in.stateMessage == 29 ? 1 : 0, in.stateMessage);
      controller_->start();
      ASSERT_NE(input(in.name), nullptr);
      answer(in.name, c.typed, in.submitId);
      EXPECT_EQ(rows(std::string("SELECT VALUE FROM CONFIGURATION WHERE KEY = '") + in.key + "'"),
                std::vector<std::string>{c.stored});
      EXPECT_EQ(in.submitId == ID_SUBMIT_NAME ? controller_->patientName : controller_->physicianNumber, c.stored);
      EXPECT_EQ(message(), std::string(in.before) + c.stored + in.after);
    }
  }
}

TEST_F(EntriesTest, NameOrNumberOfBlanksOrControlCharactersIsRefusedAsAnEmptyOne) {
  exec("UPDATE CONFIGURATION SET VALUE = 'Ann' WHERE KEY = 'PATIENT_NAME'");
  exec("UPDATE CONFIGURATION SET VALUE = '555-0100' WHERE KEY = 'PHYSICIAN_NUMBER'");
  controller_->setPatientName("Ann");
  controller_->setPhysicianNumber("555-0100");
  struct Input {
    const char* name;
    int submitId;
    int inProgress, runStartup, stateMessage;
    const char* query;
    const char* kept;
    int group;
  };
  const Input inputs[] = {
      {"NAME_INPUT", ID_SUBMIT_NAME, 1, 1, 29, "SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PATIENT_NAME'", "Ann", 21},
      {"PHYSICIANS_INPUT", ID_SUBMIT_PHYSICIAN_NUMBER, 1, 0, 34,
       "SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PHYSICIAN_NUMBER'", "555-0100", 23},
  };
  for (const Input& in : inputs) {
    setState(in.inProgress, in.runStartup, in.stateMessage);
    controller_->start();
    const std::string shown = message();
    for (const char* typed : {"   ", "     ", "\t", "\t\n", "\u00a0 \u202f", "\x01\x02", "\u200b\ufeff", ""}) {
      SCOPED_TRACE(std::string(in.name) + " " + typed);
      answer(in.name, typed, in.submitId);
      EXPECT_EQ(rows(in.query), std::vector<std::string>{in.kept});
      EXPECT_EQ(controller_->patientName, "Ann");
      EXPECT_EQ(controller_->physicianNumber, "555-0100");
      ASSERT_NE(input(in.name), nullptr) << "the question stays";
      EXPECT_EQ(message(), shown);
      EXPECT_EQ(currentGroup(), in.group);
    }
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

// Every input takes at most 200 characters. What is typed, pasted or dropped
// beyond that is cut where the input is full, as the 201st character typed is
// dropped; what the input held stays as it was.
TEST_F(EntriesTest, InputsTakeAtMostTwoHundredCharactersOfWhatIsTypedOrPasted) {
  const wxString accents(wxUniChar(0x00e9), 300);
  const wxString digits = [] {
    wxString text;
    for (int i = 0; i < 300; ++i) text += wxUniChar('0' + i % 10);
    return text;
  }();
  struct Input {
    const char* name;
    std::function<void()> open;
  };
  const Input inputs[] = {
      {"NAME_INPUT", [this] { frame_->showNameInput(); }},
      {"PHYSICIANS_INPUT", [this] { frame_->showPhysicianNumberInput(); }},
      {"PEDOMETER_INPUT", [this] { frame_->showPedometerInput(); }},
      {"GLUCOSE_NUMBER_INPUT", [this] { openGlucose(); }},
  };
  struct Case {
    const char* what;
    wxString held;
    long at;  // where the insertion goes
    wxString inserted;
    wxString expected;
    long cursor;
  };
  const Case cases[] = {
      {"300 into an empty input", "", 0, accents, accents.Left(200), 200},
      {"300 after a name", "Ann ", 4, digits, "Ann " + digits.Left(196), 200},
      {"300 inside a name", "Ann Lee", 3, digits, "Ann" + digits.Left(193) + " Lee", 196},
      {"the 201st character", accents.Left(200), 200, "x", accents.Left(200), 200},
      {"a character into a full input", accents.Left(200), 10, "x", accents.Left(200), 10},
      {"200 exactly", "", 0, digits.Left(200), digits.Left(200), 200},
  };
  for (const Input& in : inputs) {
    in.open();
    wxTextCtrl* entry = field(in.name);
    ASSERT_NE(entry, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(in.name) + ": " + c.what);
      entry->SetValue(c.held);
      entry->SetInsertionPoint(c.at);
      entry->WriteText(c.inserted);  // as a paste or a key inserts
      EXPECT_EQ(entry->GetValue(), c.expected);
      testsupport::pumpEvents(20);
      EXPECT_EQ(entry->GetInsertionPoint(), c.cursor);
    }
    // A paste from the clipboard, as the input's Paste command makes it.
    entry->SetValue("Ann ");
    entry->SetInsertionPoint(4);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTheClipboard->SetData(new wxTextDataObject(digits));
    wxTheClipboard->Close();
    entry->Paste();
    testsupport::pumpEvents(5000, [entry] { return entry->GetValue() != "Ann "; });
    EXPECT_EQ(entry->GetValue(), "Ann " + digits.Left(196)) << in.name;
  }
}

// A save that fails (another program keeps the database busy, the disk is
// full) keeps the entry as typed and selected, so that what
// is typed next takes its place.
TEST_F(EntriesTest, EntryOfAFailedSaveIsReplacedByWhatIsTypedNext) {
  enum class Fault { Busy, FullDisk };
  struct Case {
    const char* what;
    Fault fault;
    const char* inputName;
    int submitId;
    const char* first;
    const char* retyped;
    const char* query;
    const char* stored;
  };
  const Case cases[] = {
      {"level, busy", Fault::Busy, "GLUCOSE_NUMBER_INPUT", ID_SUBMIT_GLUCOSE, "302", "302",
       "SELECT GLUCOSE_LEVEL FROM GLUCOSE", "302"},
      {"level, full disk", Fault::FullDisk, "GLUCOSE_NUMBER_INPUT", ID_SUBMIT_GLUCOSE, "222", "223",
       "SELECT GLUCOSE_LEVEL FROM GLUCOSE", "223"},
      {"steps, busy", Fault::Busy, "PEDOMETER_INPUT", ID_SUBMIT_PEDOMETER, "8000", "9000",
       "SELECT TOTAL_STEPS FROM EXERCISE", "9000"},
      {"name, full disk", Fault::FullDisk, "NAME_INPUT", ID_SUBMIT_NAME, "Ann", "Bob",
       "SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PATIENT_NAME'", "Bob"},
      {"number, busy", Fault::Busy, "PHYSICIANS_INPUT", ID_SUBMIT_PHYSICIAN_NUMBER, "555-0100", "555-0199",
       "SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PHYSICIAN_NUMBER'", "555-0199"},
  };
  faults::FullDisk disk;
  struct CloseFirst {  // the connections go before the disk they were opened on
    std::unique_ptr<ConversationController>& controller;
    ~CloseFirst() { controller.reset(); }
  } closeFirst{controller_};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      faults::ScopedBusyTimeout wait(20);
      controller_ = std::make_unique<ConversationController>(frame_);  // through the disk
    }
    exec("DELETE FROM GLUCOSE; DELETE FROM EXERCISE");
    if (c.submitId == ID_SUBMIT_GLUCOSE) {
      openGlucose();
    } else if (c.submitId == ID_SUBMIT_PEDOMETER) {
      openPedometer();
    } else {
      setState(1, c.submitId == ID_SUBMIT_NAME ? 1 : 0, c.submitId == ID_SUBMIT_NAME ? 29 : 34);
      controller_->start();
    }
    wxTextCtrl* entry = field(c.inputName);
    ASSERT_NE(entry, nullptr);
    entry->SetFocus();
    entry->WriteText(c.first);  // typed
    {
      std::unique_ptr<faults::LockHolder> other;
      if (c.fault == Fault::Busy) other = std::make_unique<faults::LockHolder>(dir_.file("ParlexDatabase.s3db"));
      disk.setFull(c.fault == Fault::FullDisk);
      testsupport::MessageBoxRecorder boxes;
      click(c.submitId);
      disk.setFull(false);
      ASSERT_EQ(boxes.boxes().size(), 1u);
      EXPECT_NE(boxes.boxes()[0].message.find("Please try again."), std::string::npos);
    }
    ASSERT_EQ(field(c.inputName), entry) << "the question stays";
    EXPECT_EQ(entry->GetValue(), c.first);
    // Meanwhile the patient selects some text in another program, comes back
    // and types: the entry is whole selected when the first key reaches it.
    selectTextInAnotherWindow()->Destroy();
    testsupport::pumpEvents(20);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = key.m_uniChar = c.retyped[0];
    key.SetEventObject(entry);
    entry->ProcessWindowEvent(key);
    long from = 0, to = 0;
    entry->GetSelection(&from, &to);
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(0L, static_cast<long>(entry->GetValue().length())));
    entry->WriteText(c.retyped);
    click(c.submitId);
    EXPECT_EQ(rows(c.query), std::vector<std::string>{c.stored});
  }
}

}  // namespace
}  // namespace conversationtest
