// One patient's whole first day with the sample conversation, answered through
// the frame's own handlers from the first-run questions to the end.

#include "app/MyTimeCtrl.h"
#include "test_conversation_fixture.h"

#include <algorithm>
#include <cctype>
#include <set>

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

// The sample's words ask only for what its screens offer: a message that
// tells the patient to press a button stands over a panel that has it. Every
// message of the sample is presented as a resumed conversation presents it,
// and every answer that its panel takes is given once.
TEST_F(WalkTest, EveryScreenOfTheSampleOffersWhatItsWordsAskFor) {
  exec("UPDATE CONFIGURATION SET VALUE='Ann' WHERE KEY='PATIENT_NAME';"
       "UPDATE CONFIGURATION SET VALUE='555-0100' WHERE KEY='PHYSICIAN_NUMBER'");
  const auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  const auto expectOffered = [&](const std::string& step) {
    std::set<std::string> buttons;
    for (wxWindow* child : frame_->inputPanel->GetChildren())
      if (wxDynamicCast(child, wxButton)) buttons.insert(child->GetLabel().utf8_string());
    const std::string text = lower(message());
    for (const char* button : {"Continue", "Submit"}) {
      if (text.find("press " + lower(button)) == std::string::npos) continue;
      EXPECT_TRUE(buttons.count(button)) << step << ": \"" << message() << "\" asks for " << button
                                         << ", which the panel does not have";
    }
    // An end video started by an answer is over at once.
    if (frame_->mediaCtrl) frame_->onEndVideoFinished();
  };
  const auto resume = [&](int id) {
    setState(1, 0, id);
    controller_->start();
    testsupport::pumpEvents(30);
  };
  for (const std::string& row : rows("SELECT M.ID FROM MESSAGE M JOIN GROUP_CONTROL G ON G.ID = M.GROUP_ID "
                                     "WHERE G.KIND NOT IN (2, 5)")) {
    const int id = std::stoi(row);
    const std::string at = "message " + row;
    resume(id);
    expectOffered(at);
    if (input(std::to_string(id).c_str()) && wxDynamicCast(input(std::to_string(id).c_str()), wxButton)) {
      click(ID_CONTINUE);
      expectOffered(at + ", Continue");
      continue;
    }
    std::vector<std::string> answers;
    for (wxWindow* child : frame_->inputPanel->GetChildren())
      if (wxDynamicCast(child, wxRadioButton) && child->IsShown()) answers.push_back(child->GetName().utf8_string());
    for (const std::string& answer : answers) {
      resume(id);
      choose(std::stoi(answer));
      expectOffered(at + ", answer " + answer);
    }
    const struct {
      const char* input;
      const char* text;
      int submit;
    } fields[] = {{"NAME_INPUT", "Ann", ID_SUBMIT_NAME},
                  {"PHYSICIANS_INPUT", "555-0100", ID_SUBMIT_PHYSICIAN_NUMBER},
                  {"PEDOMETER_INPUT", "12000", ID_SUBMIT_PEDOMETER},
                  {"GLUCOSE_NUMBER_INPUT", "150", ID_SUBMIT_GLUCOSE}};
    for (const auto& field : fields) {
      if (!input(field.input)) continue;
      answer(field.input, field.text, field.submit);
      expectOffered(at + ", " + field.input);
    }
  }
}

}  // namespace
}  // namespace conversationtest
