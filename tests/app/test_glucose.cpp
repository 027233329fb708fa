// The blood glucose panel and its Submit, against the sample conversation in a
// real database: group 6 asks for the time (message 9, leading to group 8,
// which quotes the low readings' times) and the level (message 10, leading to
// group 7).

#include "app/ErrorLog.h"
#include "app/GlucoseReading.h"
#include "app/MyTimeCtrl.h"
#include "test_conversation_fixture.h"
#include "DatabaseFaults.h"

#include <wx/button.h>

#include <ctime>

namespace {

using conversationtest::ConversationTest;
using conversationtest::ErrorCapture;

const char* const kTimeMessage = "GLUCOSE_TIME_MESSAGE";
const char* const kTimeSelect = "GLUCOSE_TIME_SELECT";
const char* const kNumberMessage = "GLUCOSE_NUMBER_MESSAGE";
const char* const kNumberInput = "GLUCOSE_NUMBER_INPUT";

const char* const kLevelGroupText =
    "Thank you, your reading is saved. Have you taken your diabetes medication today?";

class GlucoseTest : public ConversationTest {
 protected:
  // Opens the glucose panel as a resumed conversation does: the level
  // question is the current message, presented within its group.
  void openPanel() {
    // Message 10 is the level question, and presenting it builds the panel for its whole group,
    // which also holds message 9, the time question.
    controller_->currentMessage = MessageTable::getById(controller_->connection, 10);
    ASSERT_NE(controller_->currentMessage, nullptr);
    controller_->presentCurrent();
    // A fatal assertion inside this helper only returns from the helper, so the calling test keeps
    // running after a failure here.
    ASSERT_NE(input(kTimeSelect), nullptr) << "no glucose panel";
  }

  // Gives null once the time select is gone or is not a MyTimeCtrl, which is how a test sees that
  // a successful submit has moved on.
  MyTimeCtrl* timeSelect() { return wxDynamicCast(input(kTimeSelect), MyTimeCtrl); }

  // Sets the time and the level and presses Submit.
  void submit(const std::string& time, const std::string& level) {
    ASSERT_NE(timeSelect(), nullptr);
    // The time is written into the control's inner text field, which is the value that getValue
    // later reports.
    timeSelect()->text->ChangeValue(time);
    auto* field = wxDynamicCast(input(kNumberInput), wxTextCtrl);
    ASSERT_NE(field, nullptr);
    field->ChangeValue(wxString::FromUTF8(level));
    click(ID_SUBMIT_GLUCOSE);
  }

  // Each pair is a level and a time, and every row gets the same fixed date, while submitted
  // readings carry today's local date.
  void storeReadings(const std::vector<std::pair<int, const char*>>& readings) {
    for (const auto& [level, time] : readings)
      exec("INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (" + std::to_string(level) + ", '2026-12-01', '" +
           time + "')");
  }

  // Each row reads as "level|time", and the tests take the last row to be the newest reading.
  std::vector<std::string> readings() { return rows("SELECT GLUCOSE_LEVEL, TIME FROM GLUCOSE"); }

  // The panel is still open at the level question with the entries as typed.
  void expectPanelKept(const char* time, const char* level) {
    // If the current message is still 10, the refused or failed submit did not move the
    // conversation on.
    EXPECT_EQ(currentId(), 10);
    ASSERT_NE(timeSelect(), nullptr);
    EXPECT_EQ(timeSelect()->getValue(), time);
    auto* field = wxDynamicCast(input(kNumberInput), wxTextCtrl);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetValue(), level);
  }
};

TEST_F(GlucoseTest, PanelAsksForTimeAndLevel) {
  // Opened just after midnight: the hour shows as 12, never 00.
  const std::time_t at = conversationtest::todayAt(0, 20, 5);
  // The clock is fixed at 00:20:05 today so the panel's default time is known, and the previous
  // source is put back once the panel is built.
  TimeSource previous = setTimeSource([at] { return at; });
  controller_->setPatientName("Ann");
  // The "(PATIENT)" marker in the time question is replaced by the patient's name, as the "When,
  // Ann?" check below shows.
  exec("UPDATE MESSAGE SET TEXT = 'When, (PATIENT)?' WHERE ID = 9");
  openPanel();
  setTimeSource(previous);

  // The order is the time question, the time select with its inner "text" field and spin button,
  // the level question, the level input, and Submit, which is named after message 9.
  EXPECT_EQ(inputNames(), (std::vector<std::string>{kTimeMessage, kTimeSelect, "text", "wxSpinButton",
                                                    kNumberMessage, kNumberInput, "9"}));
  // 00:20:05 in twelve-hour form has hour 12 and AM, which gives "12:20:05 AM".
  EXPECT_EQ(timeSelect()->getValue(), "12:20:05 AM");
  auto* timeText = wxDynamicCast(input(kTimeMessage), wxTextCtrl);
  auto* levelText = wxDynamicCast(input(kNumberMessage), wxTextCtrl);
  auto* level = wxDynamicCast(input(kNumberInput), wxTextCtrl);
  ASSERT_TRUE(timeText && levelText && level);
  EXPECT_EQ(timeText->GetValue(), "When, Ann?");
  EXPECT_EQ(levelText->GetValue(), "What was your blood glucose level, in mg/dL?");
  EXPECT_FALSE(timeText->IsEditable());
  EXPECT_TRUE(timeText->IsMultiLine());
  EXPECT_TRUE(level->IsEditable());
  EXPECT_TRUE(level->GetValue().empty());
  auto* button = wxDynamicCast(input("9"), wxButton);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetId(), ID_SUBMIT_GLUCOSE);
  EXPECT_EQ(button->GetLabel(), "Submit");
  EXPECT_EQ(frame_->GetDefaultItem(), button);  // Enter in the level input submits
  for (const char* name : {kTimeMessage, kTimeSelect, kNumberMessage, kNumberInput, "9"})
    EXPECT_EQ(input(name)->GetFont().GetPointSize(), 12) << name;
  // Nothing is shown in the message text for the glucose group itself.
  EXPECT_EQ(currentId(), 10);
}

TEST_F(GlucoseTest, TwelveHourTimeIsStoredAsTwentyFourHourTime) {
  struct Case {
    const char* entered;
    const char* stored;
  };
  // Noon stays 12, the midnight hour becomes 00, PM hours gain 12 (01 becomes 13), and seconds are
  // dropped, so 11:59:59 PM is stored as 23:59:00.
  const std::vector<Case> cases = {{"12:30:00 PM", "12:30:00"},
                                   {"12:30:00 AM", "00:30:00"},
                                   {"01:05:00 PM", "13:05:00"},
                                   {"09:15:00 AM", "09:15:00"},
                                   {"11:59:59 PM", "23:59:00"}};
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // glucoseTimeOfDay gives only hours and minutes, which are the stored value's first five
    // characters, for example "13:05".
    EXPECT_EQ(glucoseTimeOfDay(c.entered), std::string(c.stored).substr(0, 5)) << c.entered;
    // The panel is opened again for each case, because a stored reading closes it.
    openPanel();
    submit(c.entered, "150");
    expected.push_back("150|" + std::string(c.stored));
  }
  EXPECT_EQ(readings(), expected);
  // Every submitted row carries today's local date.
  EXPECT_EQ(rows("SELECT DATE FROM GLUCOSE WHERE DATE = date('now','localtime')").size(), cases.size());
}

TEST_F(GlucoseTest, LowReadingsJustBeforeLeadToTheTimeQuestionsGroupWithTheirTimes) {
  // Low means below 100. The four readings before the new 50 are 120, 80, 200 and 95, so only
  // 10:00 and 12:00 count. The 99 at 08:00 is fifth back and is left out.
  storeReadings({{150, "07:00:00"}, {99, "08:00:00"}, {120, "09:00:00"}, {80, "10:00:00"}, {200, "11:00:00"},
                 {95, "12:00:00"}});
  // Message 12 holds two "(TIMES)" markers, and only the first one gets filled in.
  exec("UPDATE MESSAGE SET TEXT = 'At (TIMES)and (TIMES)you were low, (PATIENT).' WHERE ID = 12");
  controller_->setPatientName("Ann");
  openPanel();

  testsupport::TempDir logDir;
  const std::string log = logDir.file("debug.log");
  {
    // The log is closed when this scope ends, before its file is read.
    ErrorLog errorLog;
    ASSERT_TRUE(errorLog.open(log.c_str()));
    submit("02:30:00 PM", "50");
  }
  // The low times are written oldest first, each followed by a space.
  EXPECT_NE(testsupport::readFile(log).find("10:00:00 12:00:00 \n"), std::string::npos) << testsupport::readFile(log);
  EXPECT_EQ(readings().back(), "50|14:30:00");
  // Message 12 of group 8 was shown with the first "(TIMES)" filled in, then the
  // conversation went on to its choice (group 10), which keeps the text.
  EXPECT_EQ(message(), "At 10:00:00 12:00:00 and (TIMES)you were low, Ann.");
  EXPECT_EQ(currentId(), 12);
  EXPECT_NE(input("15"), nullptr) << "the choice of group 10";
  // The saved state ends with message 12, in the same form that setState(1, 0, id) writes.
  EXPECT_EQ(state(), "1|0|12");
}

TEST_F(GlucoseTest, WithoutLowReadingsJustBeforeTheLevelQuestionsGroupFollows) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> stored;
  };
  const std::vector<Case> cases = {
      {"only older readings are low, 100 is not", {{40, "06:00:00"}, {100, "07:00:00"}, {150, "08:00:00"},
                                                   {120, "09:00:00"}, {200, "10:00:00"}}},
      {"no reading before the new one", {}},
      {"fewer than four before", {{100, "07:00:00"}, {300, "08:00:00"}}},
  };
  // With a marker added to message 11, the check below shows that group 7's text is shown with
  // "(TIMES)" left unfilled.
  exec("UPDATE MESSAGE SET TEXT = TEXT || ' (TIMES)' WHERE ID = 11");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the table means each case's history stands on its own.
    exec("DELETE FROM GLUCOSE");
    storeReadings(c.stored);
    openPanel();
    ErrorCapture errors;
    submit("08:00:00 AM", "40");  // the new reading itself is never counted
    EXPECT_EQ(errors.text(), "");
    EXPECT_EQ(message(), std::string(kLevelGroupText) + " (TIMES)");
    EXPECT_EQ(readings().back(), "40|08:00:00");
    EXPECT_EQ(readings().size(), c.stored.size() + 1);
  }
}

TEST_F(GlucoseTest, QuestionsLeadingToTheSameGroupSkipTheHistory) {
  // Once message 9 also links to group 7, both questions lead to the same group, so the low
  // readings 50 and 60 are not consulted and group 7 follows.
  exec("UPDATE MESSAGE_LINK SET CHILD = 7 WHERE PARENT = 9");
  storeReadings({{50, "10:00:00"}, {60, "11:00:00"}});
  openPanel();
  ErrorCapture errors;
  submit("10:00:00 AM", "70");
  EXPECT_EQ(errors.text(), "");
  EXPECT_EQ(message(), kLevelGroupText);
  // The count is the two stored readings plus the new one.
  EXPECT_EQ(readings().size(), 3u);
}

TEST_F(GlucoseTest, LevelMustBeAWholePositiveNumber) {
  openPanel();
  // The refused entries are zero, a negative number, empty, letters, a leading unit text and a
  // trailing unit.
  for (const char* refused : {"0", "-3", "", "abc", " mg 120", "150mg"}) {
    submit("10:00:00 AM", refused);
    EXPECT_TRUE(readings().empty()) << refused;
    auto* level = wxDynamicCast(input(kNumberInput), wxTextCtrl);
    ASSERT_NE(level, nullptr) << "the panel stays for " << refused;
    // A refused level empties the level field, and the panel stays at message 10.
    EXPECT_TRUE(level->GetValue().empty()) << refused;
    EXPECT_EQ(currentId(), 10);
  }
  // After the refusals, the same panel still accepts a valid level.
  submit("10:00:00 AM", "150");
  EXPECT_EQ(readings(), std::vector<std::string>{"150|10:00:00"});
}

TEST_F(GlucoseTest, TextThatIsNoTimeIsRefusedAndNothingIsStored) {
  openPanel();
  const std::string stateBefore = state();
  // The refused entries are letters, empty text, hour 13 in twelve-hour form, and a time without
  // seconds.
  for (const char* garbled : {"ab:cd:ef XY", "", "13:00:00 PM", "10:00"}) {
    submit(garbled, "120");
    EXPECT_TRUE(readings().empty()) << garbled;
    ASSERT_NE(timeSelect(), nullptr) << "the panel stays for " << garbled;
    // After a refusal the time select again holds well-formed time text rather than the garbled
    // entry.
    EXPECT_TRUE(isValidTimeText(timeSelect()->getValue().utf8_string())) << garbled;
    // Unlike a refused level, a refused time leaves the level as it was typed.
    EXPECT_EQ(wxDynamicCast(input(kNumberInput), wxTextCtrl)->GetValue(), "120");
    EXPECT_EQ(state(), stateBefore);
  }
}

TEST_F(GlucoseTest, FailedInsertKeepsThePanelAndTellsThePatient) {
  storeReadings({{50, "10:00:00"}});
  // The trigger makes every insert into GLUCOSE fail with the 'disk full' message.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON GLUCOSE BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  openPanel();
  const std::string stateBefore = state();
  testsupport::MessageBoxRecorder boxes;
  ErrorCapture errors;
  submit("10:30:00 AM", "120");
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_NE(boxes.boxes()[0].message.find("could not be saved"), std::string::npos);
  // Only the reading stored before the trigger is in the table.
  EXPECT_EQ(readings().size(), 1u);
  EXPECT_EQ(state(), stateBefore);
  expectPanelKept("10:30:00 AM", "120");

  // Once the database takes readings again the same entries go through.
  exec("DROP TRIGGER refuse");
  // The second click reuses the entries still standing on the panel.
  click(ID_SUBMIT_GLUCOSE);
  EXPECT_EQ(readings().back(), "120|10:30:00");
  // Once the reading is stored, the panel is closed.
  EXPECT_EQ(timeSelect(), nullptr);
}

// The reading and the move it causes are stored together or not at all.
TEST_F(GlucoseTest, AReadingIsNotStoredWhenTheMoveItCausesCannotBe) {
  storeReadings({{150, "10:00:00"}});
  openPanel();
  const std::string place = state();
  // Writing the new place to CURRENT_STATE fails, and the reading's insert must be undone along
  // with it.
  exec("CREATE TRIGGER no_place BEFORE INSERT ON CURRENT_STATE BEGIN SELECT RAISE(ABORT, 'no place'); END");
  {
    testsupport::MessageBoxRecorder boxes;
    submit("10:30:00 AM", "120");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    // notSavedBox builds the box text from what was not saved and the database's reason.
    EXPECT_EQ(boxes.boxes()[0].message,
              notSavedBox("Your blood glucose reading", "no place"));
  }
  EXPECT_EQ(readings(), std::vector<std::string>{"150|10:00:00"});
  EXPECT_EQ(state(), place);
  expectPanelKept("10:30:00 AM", "120");

  exec("DROP TRIGGER no_place");
  click(ID_SUBMIT_GLUCOSE);
  EXPECT_EQ(readings(), (std::vector<std::string>{"150|10:00:00", "120|10:30:00"}));
  // The new 120, like the 150 before it, is not low, so the conversation goes on to group 7.
  EXPECT_EQ(message(), kLevelGroupText);
}

// Readings that cannot be read are no absence of low readings: with the last
// four readings low, a damaged page among the older ones fails the answer,
// instead of leading to the advice for readings that are not low.
TEST_F(GlucoseTest, ReadingsThatCannotBeReadFailTheAnswerInsteadOfCountingAsNone) {
  const std::string file = dir_.file("ParlexDatabase.s3db");
  // 2997 readings of 150 followed by four of 55 leave the last four stored readings low, with the
  // newest at id 3001 as the count query below assumes.
  ASSERT_EQ(faults::addReadings(file, 2997, 150, "07:00:00"), "");
  ASSERT_EQ(faults::addReadings(file, 4, 55, "08:00:00"), "");
  openPanel();
  const std::string place = state();
  // A nonzero result is taken to mean a GLUCOSE page was damaged.
  ASSERT_NE(faults::damageTablePage(file, "GLUCOSE"), 0);
  {
    testsupport::MessageBoxRecorder boxes;
    ErrorCapture errors;
    submit("09:00:00 AM", "55");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message,
              notSavedBox("Your blood glucose reading", "the database file is damaged"));
    // The database's "malformed" error reaches the error output.
    EXPECT_NE(errors.text().find("malformed"), std::string::npos) << errors.text();
  }
  // No row past the 3001 stored ones exists, so the new reading was not kept.
  EXPECT_EQ(faults::firstCell(file, "SELECT count(*) FROM GLUCOSE WHERE ID > 3001"), "0");
  EXPECT_EQ(state(), place);
  expectPanelKept("09:00:00 AM", "55");
}

TEST(LowReadingTimes, FourBeforeTheNewOneOldestFirst) {
  // Each reading is given id 0 and a fixed date; the tests only care about levels and times.
  auto reading = [](int level, const char* time) { return Message(0, level, "2026-12-01", time); };
  EXPECT_EQ(lowReadingTimes({}), "");
  // A single reading is the new one, so nothing comes before it.
  EXPECT_EQ(lowReadingTimes({reading(10, "a")}), "");
  // The last entry is the new reading and is excluded; 99 counts as low and 100 does not.
  EXPECT_EQ(lowReadingTimes({reading(99, "a"), reading(100, "b"), reading(10, "new")}), "a ");
  // With five readings before the new one only the last four count, so "a" drops out even though
  // its level, 1, is low.
  EXPECT_EQ(lowReadingTimes({reading(1, "a"), reading(2, "b"), reading(3, "c"), reading(4, "d"), reading(5, "e"),
                             reading(6, "new")}),
            "b c d e ");
}

}  // namespace
