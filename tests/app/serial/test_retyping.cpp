// An answer typed again after its save failed, with real key presses (the X
// server's test extension, as a keyboard would): what is typed takes the place
// of the entry that could not be saved.

#include "../DatabaseFaults.h"
#include "../test_conversation_fixture.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/uiaction.h>

#include <string>

namespace conversationtest {
namespace {

using testsupport::pumpEvents;

class RetypingTest : public ConversationTest {
 protected:
  void SetUp() override {
    ConversationTest::SetUp();
    if (HasFatalFailure()) return;
    {
      faults::ScopedBusyTimeout wait(20);
      controller_ = std::make_unique<ConversationController>(frame_);
    }
    frame_->Raise();
    ASSERT_TRUE(pumpEvents(5000, [&] { return frame_->IsActive(); })) << "the window does not get the focus";
  }

  // Types the text and presses Return, which presses Submit.
  void typeAndSubmit(wxTextCtrl* entry, const std::string& text) {
    ASSERT_TRUE(pumpEvents(3000, [&] { return wxWindow::FindFocus() == entry; })) << "the focus is not in the entry";
    wxUIActionSimulator keyboard;
    keyboard.Text(text.c_str());
    pumpEvents(1500, [&] { return entry->GetValue().length() >= text.length(); });
    keyboard.Char(WXK_RETURN);
    pumpEvents(300);
  }
};

TEST_F(RetypingTest, LevelTypedAgainAfterABusyDatabaseTakesThePlaceOfTheFirst) {
  controller_->currentMessage = MessageTable::getById(controller_->connection, 10);
  controller_->presentCurrent();
  auto* level = wxDynamicCast(input("GLUCOSE_NUMBER_INPUT"), wxTextCtrl);
  ASSERT_NE(level, nullptr);
  {
    faults::LockHolder other(dir_.file("ParlexDatabase.s3db"));
    ASSERT_TRUE(other.locked());
    testsupport::MessageBoxRecorder boxes;
    typeAndSubmit(level, "302");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_NE(boxes.boxes()[0].message.find("Please try again."), std::string::npos);
  }
  ASSERT_EQ(input("GLUCOSE_NUMBER_INPUT"), level) << "the question stays";
  EXPECT_EQ(level->GetValue(), "302");
  // The patient selects some text in another program before coming back:
  // the entry is selected again when the window is.
  selectTextInAnotherWindow()->Destroy();
  frame_->Raise();
  ASSERT_TRUE(pumpEvents(5000, [&] { return frame_->IsActive() && wxWindow::FindFocus() == level; }))
      << "the window does not get the focus back";
  pumpEvents(100);
  long from = 0, to = 0;
  level->GetSelection(&from, &to);
  EXPECT_EQ(std::make_pair(from, to), std::make_pair(0L, 3L));
  // And the X selection taken again while the window stays in front: the
  // keys still take the place of the entry.
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->UsePrimarySelection(true);
  wxTheClipboard->SetData(new wxTextDataObject("some other text"));
  wxTheClipboard->UsePrimarySelection(false);
  wxTheClipboard->Close();
  pumpEvents(100);
  typeAndSubmit(level, "302");
  EXPECT_EQ(rows("SELECT GLUCOSE_LEVEL FROM GLUCOSE"), std::vector<std::string>{"302"});
}

}  // namespace
}  // namespace conversationtest
