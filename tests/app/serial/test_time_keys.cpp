// Times typed into the glucose panel's time field with real key presses (the
// X server's test extension, as a keyboard would), and the reading that the
// Submit then stores.

#include "app/MyTimeCtrl.h"
#include "../test_conversation_fixture.h"

#include <wx/uiaction.h>

#include <cstring>
#include <ctime>

namespace conversationtest {
namespace {

using testsupport::pumpEvents;

class TimeKeysTest : public ConversationTest {
 protected:
  void SetUp() override {
    ConversationTest::SetUp();
    frame_->Raise();
    ASSERT_TRUE(pumpEvents(5000, [&] { return frame_->IsActive(); })) << "the window does not get the focus";
  }
  void TearDown() override {
    setTimeSource({});
    ConversationTest::TearDown();
  }

  // The glucose panel, opened at 21:45:10 local time or at the time given.
  MyTimeCtrl* openPanel(int hour = 21, int minute = 45, int second = 10) {
    const std::time_t fixed = todayAt(hour, minute, second);
    setTimeSource([fixed] { return fixed; });
    controller_->currentMessage = MessageTable::getById(controller_->connection, 10);
    controller_->presentCurrent();
    return wxDynamicCast(input("GLUCOSE_TIME_SELECT"), MyTimeCtrl);
  }

  // Presses the keys as a keyboard would, with the hours of the time field
  // selected and the focus in it.
  void type(MyTimeCtrl* time, const std::vector<int>& keys) {
    time->text->SetFocus();
    ASSERT_TRUE(pumpEvents(3000, [&] { return frame_->IsActive() && wxWindow::FindFocus() == time->text; }))
        << "the focus does not reach the time field";
    time->text->SetSelection(0, 2);
    wxUIActionSimulator keyboard;
    const auto seen = [time] {
      long from = 0, to = 0;
      time->text->GetSelection(&from, &to);
      return time->getValue() + wxString::Format(" %ld-%ld", from, to);
    };
    for (int key : keys) {
      const wxString before = seen();
      // The test extension presses the key of the character alone: ":" is the
      // shifted ";" of the keyboard's layout.
      if (key == ':')
        keyboard.Char(';', wxMOD_SHIFT);
      else
        keyboard.Char(key);
      pumpEvents(1500, [&] { return seen() != before; });
      pumpEvents(30);
    }
  }
};

TEST_F(TimeKeysTest, TypedHoursAreTheHoursTheySayAndTheReadingIsStoredAtThatTime) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* shown;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"13:30", {'1', '3', WXK_RIGHT, '3', '0'}, "01:30:10 PM", "120|13:30:00"},
      {"00:30", {'0', '0', WXK_RIGHT, '3', '0'}, "12:30:10 AM", "120|00:30:00"},
      {"0 then 1", {'0', '1'}, "01:45:10 PM", "120|13:45:00"},
      {"23:05", {'2', '3', WXK_TAB, '0', '5'}, "11:05:10 PM", "120|23:05:00"},
      {"12 with PM shown", {'1', '2'}, "12:45:10 PM", "120|12:45:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM GLUCOSE");
    MyTimeCtrl* time = openPanel();
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->getValue(), "09:45:10 PM");
    type(time, c.keys);
    EXPECT_EQ(time->getValue(), c.shown);
    auto* level = wxDynamicCast(input("GLUCOSE_NUMBER_INPUT"), wxTextCtrl);
    ASSERT_NE(level, nullptr);
    level->ChangeValue("120");
    click(ID_SUBMIT_GLUCOSE);
    EXPECT_EQ(rows("SELECT GLUCOSE_LEVEL, TIME FROM GLUCOSE"), std::vector<std::string>{c.stored});
  }
}

// Times written as people write them, typed with the hours selected at 17:15:20.
TEST_F(TimeKeysTest, TimesAsPeopleWriteThemAreShownAndStoredAsMeant) {
  struct Case {
    const char* typed;
    const char* shown;
    const char* stored;
  };
  const Case cases[] = {
      {"7:05", "07:05:20 AM", "07:05:00"},     {"07:05", "07:05:20 AM", "07:05:00"},
      {"7:5", "07:05:20 AM", "07:05:00"},      {"7.05", "07:05:20 AM", "07:05:00"},
      {"7h05", "07:05:20 AM", "07:05:00"},     {"7:05 pm", "07:05:20 PM", "19:05:00"},
      {"12:00 am", "12:00:20 AM", "00:00:00"}, {"12:00", "12:00:20 PM", "12:00:00"},
      {"12 am", "12:15:20 AM", "00:15:00"},    {"00:30", "12:30:20 AM", "00:30:00"},
      {"23:59", "11:59:20 PM", "23:59:00"},    {"7.30", "07:30:20 AM", "07:30:00"},
      {"7h30", "07:30:20 AM", "07:30:00"},     {"1930", "07:30:20 PM", "19:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    exec("DELETE FROM GLUCOSE");
    MyTimeCtrl* time = openPanel(17, 15, 20);
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->getValue(), "05:15:20 PM");
    type(time, std::vector<int>(c.typed, c.typed + std::strlen(c.typed)));
    EXPECT_EQ(time->getValue().ToStdString(), c.shown);
    auto* level = wxDynamicCast(input("GLUCOSE_NUMBER_INPUT"), wxTextCtrl);
    ASSERT_NE(level, nullptr);
    level->ChangeValue("120");
    click(ID_SUBMIT_GLUCOSE);
    EXPECT_EQ(rows("SELECT GLUCOSE_LEVEL, TIME FROM GLUCOSE"), std::vector<std::string>{std::string("120|") + c.stored});
  }
}

}  // namespace
}  // namespace conversationtest
