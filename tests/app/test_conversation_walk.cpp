// One patient's whole first day with the sample conversation, answered through
// the frame's own handlers from the first-run questions to the end.

#include "app/MyTimeCtrl.h"
#include "test_conversation_fixture.h"

namespace conversationtest {
namespace {

using WalkTest = ConversationTest;

TEST_F(WalkTest, SampleConversationFromTheFirstRunToTheEnd) {
  controller_->start();
  ASSERT_EQ(currentGroup(), 21);
  answer("NAME_INPUT", "Ann", ID_SUBMIT_NAME);
  ASSERT_EQ(currentGroup(), 22);
  EXPECT_EQ(message(), "Nice to meet you, Ann! Press Continue.");
  click(ID_CONTINUE);
  ASSERT_EQ(currentGroup(), 23);
  answer("PHYSICIANS_INPUT", "555-0100", ID_SUBMIT_PHYSICIAN_NUMBER);
  ASSERT_EQ(currentGroup(), 24);
  click(ID_CONTINUE);

  // The greeting stands as the question of the first choice.
  ASSERT_EQ(currentGroup(), 1);
  EXPECT_NE(message().find("Ann"), std::string::npos) << message();
  choose(3);

  // The glucose question: a reading of 150 taken at 08:30 AM.
  ASSERT_EQ(currentId(), 10);
  auto* time = wxDynamicCast(input("GLUCOSE_TIME_SELECT"), MyTimeCtrl);
  ASSERT_NE(time, nullptr);
  time->text->ChangeValue("08:30:00 AM");
  answer("GLUCOSE_NUMBER_INPUT", "150", ID_SUBMIT_GLUCOSE);

  // No low readings before it: the level question's branch, then the
  // medication choice.
  ASSERT_EQ(currentGroup(), 7);
  EXPECT_NE(input("13"), nullptr);
  choose(13);
  ASSERT_EQ(currentGroup(), 11);
  click(ID_CONTINUE);

  ASSERT_EQ(currentGroup(), 15);
  answer("PEDOMETER_INPUT", "12000", ID_SUBMIT_PEDOMETER);
  ASSERT_EQ(currentGroup(), 16);
  EXPECT_EQ(message(), "Excellent, Ann! 10000 steps or more is a great day. Would you like a tip for tomorrow?");
  choose(26);

  ASSERT_EQ(currentGroup(), 20);
  EXPECT_TRUE(frame_->conversationEnded);
  EXPECT_NE(frame_->mediaCtrl, nullptr);
  EXPECT_EQ(state(), "0|0|" + std::to_string(currentId()));

  EXPECT_EQ(rows("SELECT KEY, VALUE FROM CONFIGURATION"),
            (std::vector<std::string>{"PATIENT_NAME|Ann", "PHYSICIAN_NUMBER|555-0100"}));
  EXPECT_EQ(rows("SELECT TYPE FROM RESPONSE_HISTORY"),
            (std::vector<std::string>{"Great", "Yes, I have taken it", "No, thank you"}));
  EXPECT_EQ(rows("SELECT GLUCOSE_LEVEL, TIME FROM GLUCOSE"), std::vector<std::string>{"150|08:30:00"});
  EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), std::vector<std::string>{"12000"});

  // The next day begins a new conversation with the greeting.
  controller_ = std::make_unique<ConversationController>(frame_);
  controller_->start();
  EXPECT_EQ(currentGroup(), 1);
  EXPECT_NE(input("3"), nullptr);
}

}  // namespace
}  // namespace conversationtest
