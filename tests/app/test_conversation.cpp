// The conversation controller over the sample conversation: first run, resume,
// new conversations, group kinds, placeholders and broken data.

#include "DatabaseFaults.h"
#include "Unprivileged.h"
#include "test_conversation_fixture.h"

#include <sys/stat.h>

#include <functional>

#include <wx/app.h>
#include <wx/mediactrl.h>

namespace conversationtest {
namespace {

TEST_F(ConversationTest, FirstRunAsksTheNameThenThePhysicianNumber) {
  controller_->start();
  EXPECT_EQ(currentGroup(), 21);
  EXPECT_EQ(state(), "0|1|31") << "the first-run question records no state";
  ASSERT_NE(input("NAME_INPUT"), nullptr);
  EXPECT_EQ(wxWindow::FindFocus(), input("NAME_INPUT"));

  const int nameQuestion = currentId();
  answer("NAME_INPUT", " Ann O'Neil ", ID_SUBMIT_NAME);
  EXPECT_EQ(rows("SELECT VALUE FROM CONFIGURATION WHERE KEY='PATIENT_NAME'"),
            std::vector<std::string>{"Ann O'Neil"});
  EXPECT_EQ(message(), "Nice to meet you, Ann O'Neil! Press Continue.");
  EXPECT_EQ(state(), "1|0|" + std::to_string(nameQuestion));

  click(ID_CONTINUE);
  EXPECT_EQ(currentGroup(), 23);
  EXPECT_EQ(message(), "Ann O'Neil, please enter your physician's phone number, so that I can remind you whom to call.");
  ASSERT_NE(input("PHYSICIANS_INPUT"), nullptr);

  answer("PHYSICIANS_INPUT", "555-0100", ID_SUBMIT_PHYSICIAN_NUMBER);
  EXPECT_EQ(rows("SELECT VALUE FROM CONFIGURATION WHERE KEY='PHYSICIAN_NUMBER'"),
            std::vector<std::string>{"555-0100"});
  EXPECT_EQ(currentGroup(), 24);
  EXPECT_NE(message().find("Your physician's number 555-0100 is saved."), std::string::npos) << message();
  EXPECT_EQ(state(), "1|0|34");

  // A restart now resumes at the Continue message, not at the first run.
  controller_ = std::make_unique<ConversationController>(frame_);
  controller_->start();
  EXPECT_EQ(controller_->patientName, "Ann O'Neil");
  EXPECT_EQ(currentGroup(), 23);
  EXPECT_NE(input("PHYSICIANS_INPUT"), nullptr);
}

TEST_F(ConversationTest, EmptyNameOrNumberIsNoAnswer) {
  controller_->start();
  answer("NAME_INPUT", "", ID_SUBMIT_NAME);
  EXPECT_EQ(currentGroup(), 21);
  EXPECT_NE(input("NAME_INPUT"), nullptr);
  EXPECT_EQ(rows("SELECT VALUE FROM CONFIGURATION WHERE KEY='PATIENT_NAME'"), std::vector<std::string>{""});
}

TEST_F(ConversationTest, NewConversationPassesTheStatementAndAsksTheChoice) {
  setState(0, 0, 29);
  controller_->start();
  // Group 1 is a statement: it stays on screen as the question of the choice.
  const std::string greeting = message();
  EXPECT_TRUE(greeting.rfind("Good morning, !", 0) == 0 || greeting.rfind("Hello , welcome back.", 0) == 0)
      << greeting;
  EXPECT_EQ(currentGroup(), 1);
  EXPECT_EQ(state(), "1|0|" + std::to_string(currentId()));
  EXPECT_EQ(inputNames(), (std::vector<std::string>{"NO_CHOICE", "3", "4", "5", "SUBMIT_BUTTON"}));

  // Submit with nothing chosen records nothing and keeps the choice.
  click(ID_SUBMIT_CHOICE);
  EXPECT_TRUE(rows("SELECT * FROM RESPONSE_HISTORY").empty());
  EXPECT_NE(input("4"), nullptr);

  choose(4);
  EXPECT_EQ(rows("SELECT TYPE FROM RESPONSE_HISTORY"), std::vector<std::string>{"Okay"});
  // Statement 7, then the glucose group: the level question becomes current,
  // the state names the statement before it.
  EXPECT_EQ(currentId(), 10);
  EXPECT_EQ(message(), "All right. Let's start with your blood glucose: set the time of your reading, enter its level "
                       "and press Submit.");
  EXPECT_EQ(state(), "1|0|7");
}

TEST_F(ConversationTest, ContinueFollowsTheLinkOfItsMessage) {
  exec("UPDATE CONFIGURATION SET VALUE='555-0199' WHERE KEY='PHYSICIAN_NUMBER'");
  setState(1, 0, 8);
  controller_->start();
  EXPECT_EQ(inputNames(), std::vector<std::string>{"8"});
  EXPECT_NE(message().find("call your physician at 555-0199."), std::string::npos) << message();
  click(ID_CONTINUE);
  EXPECT_EQ(currentId(), 10) << "the glucose group follows";
}

TEST_F(ConversationTest, ResumeBringsBackTheChoiceOfTheStoredMessage) {
  exec("UPDATE CONFIGURATION SET VALUE='Ann' WHERE KEY='PATIENT_NAME'");
  setState(1, 0, 2);
  controller_->start();
  EXPECT_EQ(message(), "Hello Ann, welcome back. How are you feeling today?");
  EXPECT_EQ(inputNames(), (std::vector<std::string>{"NO_CHOICE", "3", "4", "5", "SUBMIT_BUTTON"}));
}

TEST_F(ConversationTest, ResumedAtAChosenAnswerTheChoiceComesBackWithItsQuestion) {
  exec("UPDATE CONFIGURATION SET VALUE='Ann' WHERE KEY='PATIENT_NAME'");
  // "Yes, I have taken it": its choice, asked at the end of message 11.
  setState(1, 0, 13);
  controller_->start();
  EXPECT_EQ(message(), "Thank you, your reading is saved. Have you taken your diabetes medication today?");
  EXPECT_EQ(inputNames(), (std::vector<std::string>{"NO_CHOICE", "13", "14", "SUBMIT_BUTTON"}));
  EXPECT_EQ(state(), "1|0|13");
  // A choice that two messages lead to brings back one of them, placeholders filled.
  frame_->showMessage("");
  setState(1, 0, 4);
  controller_->start();
  EXPECT_TRUE(message() == "Good morning, Ann! It is time for your daily check-in. How are you feeling today?" ||
              message() == "Hello Ann, welcome back. How are you feeling today?")
      << message();
  EXPECT_EQ(inputNames(), (std::vector<std::string>{"NO_CHOICE", "3", "4", "5", "SUBMIT_BUTTON"}));
  // Arriving at a choice through a link still keeps the message shown before it.
  frame_->showMessage("");
  setState(1, 0, 11);
  controller_->start();
  EXPECT_EQ(message(), "Thank you, your reading is saved. Have you taken your diabetes medication today?");
}

TEST_F(ConversationTest, ResumedAfterLowReadingsTheAdviceQuotesTheirTimes) {
  // Two low readings among the four before the last one, which is the reading
  // that led to the advice.
  exec("INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (85, '2024-05-01', '07:30:00'),"
       " (120, '2024-05-01', '12:00:00'), (95, '2024-05-02', '08:15:00'), (110, '2024-05-02', '13:00:00'),"
       " (130, '2024-05-03', '07:45:00')");
  const std::string advice = "Thank you, your reading is saved. Your recent readings taken at 07:30:00 08:15:00 "
                             "were below 100 mg/dL. Did you eat something after those readings?";
  setState(1, 0, 12);  // the advice itself
  controller_->start();
  EXPECT_EQ(message(), advice);
  EXPECT_EQ(inputNames(), (std::vector<std::string>{"NO_CHOICE", "15", "16", "SUBMIT_BUTTON"}));
  frame_->showMessage("");
  setState(1, 0, 16);  // an answer to its question
  controller_->start();
  EXPECT_EQ(message(), advice);
  // With no low reading among them the text stays as written, as the first
  // visit leaves it.
  exec("UPDATE GLUCOSE SET GLUCOSE_LEVEL = 150");
  frame_->showMessage("");
  setState(1, 0, 12);
  controller_->start();
  EXPECT_NE(message().find("taken at (TIMES)were"), std::string::npos) << message();
}

TEST_F(ConversationTest, StepCountsReachTheirFeedbackGroups) {
  struct Case {
    const char* typed;
    int stored;
    int feedbackGroup;
  };
  for (const Case& c : {Case{"10000", 10000, 16}, Case{"9999", 9999, 17}, Case{"7 500", 7500, 17},
                        Case{"123456", 123456, 16}}) {
    SCOPED_TRACE(c.typed);
    exec("DELETE FROM EXERCISE");
    setState(1, 0, 21);
    controller_->start();
    ASSERT_NE(input("PEDOMETER_INPUT"), nullptr);
    answer("PEDOMETER_INPUT", c.typed, ID_SUBMIT_PEDOMETER);
    EXPECT_EQ(rows("SELECT TOTAL_STEPS, DATE = date('now','localtime') FROM EXERCISE"),
              std::vector<std::string>{std::to_string(c.stored) + "|1"});
    EXPECT_EQ(currentGroup(), c.feedbackGroup);
    // The feedback is shown and the tip question (a choice) follows.
    EXPECT_EQ(message(), controller_->substitutePlaceholders(controller_->currentMessage->text));
    EXPECT_NE(input("25"), nullptr);
    EXPECT_EQ(state(), "1|0|" + std::to_string(currentId()));
  }
}

TEST_F(ConversationTest, StepCountOfZeroNegativeOrNoNumberEmptiesTheInput) {
  setState(1, 0, 21);
  controller_->start();
  for (const char* typed : {"0", "-500", "-5", "steps", "", "x100"}) {
    answer("PEDOMETER_INPUT", typed, ID_SUBMIT_PEDOMETER);
    auto* field = wxDynamicCast(input("PEDOMETER_INPUT"), wxTextCtrl);
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->GetValue().empty());
  }
  EXPECT_TRUE(rows("SELECT * FROM EXERCISE").empty());
  EXPECT_EQ(currentGroup(), 15);
}

TEST_F(ConversationTest, EndGroupRecordsTheEndAndPlaysTheEndVideo) {
  frame_->menusEnabled = true;
  setState(1, 0, 27);
  controller_->start();
  click(ID_CONTINUE);
  EXPECT_EQ(currentGroup(), 20);
  EXPECT_EQ(state(), "0|0|" + std::to_string(currentId()));
  EXPECT_TRUE(frame_->conversationEnded);
  EXPECT_FALSE(frame_->menusEnabled);
  ASSERT_NE(frame_->mediaCtrl, nullptr);
  EXPECT_EQ(frame_->mediaCtrl->GetName(), "mediaCtrl");

  // The next start begins a new conversation at group 1.
  controller_ = std::make_unique<ConversationController>(frame_);
  controller_->start();
  EXPECT_EQ(currentGroup(), 1);
}

TEST_F(ConversationTest, PlaceholdersAreReplacedAtTheirFirstPlaceOnly) {
  struct Case {
    const char* name;
    const char* number;
    const char* text;
    const char* expected;
  };
  for (const Case& c : {
           Case{"Ann", "555", "(PATIENT) and (PATIENT)", "Ann and (PATIENT)"},
           Case{"Ann", "555", "(PHYSICIANNUMBER), (PHYSICIANNUMBER)", "555, (PHYSICIANNUMBER)"},
           Case{"", "", "(PATIENT) (PHYSICIANNUMBER)", " "},
           Case{"(PHYSICIANNUMBER)", "1", "Hi (PATIENT)", "Hi 1"},
           Case{"Ann", "555", "no placeholder", "no placeholder"},
       }) {
    controller_->setPatientName(c.name);
    controller_->setPhysicianNumber(c.number);
    EXPECT_EQ(controller_->substitutePlaceholders(c.text), c.expected) << c.text;
  }
}

TEST_F(ConversationTest, KindsWithoutAPanelLeaveThePreviousMessage) {
  for (int kind : {7, 8, 9, 12}) {
    SCOPED_TRACE(kind);
    exec("UPDATE GROUP_CONTROL SET KIND=" + std::to_string(kind) + ", ENTRY=NULL WHERE ID=22");
    setState(1, 0, 31);
    controller_->start();
    const int question = currentId();
    const std::string shown = message();
    answer("NAME_INPUT", "Ann", ID_SUBMIT_NAME);
    EXPECT_TRUE(inputNames().empty());
    EXPECT_EQ(currentId(), question);
    EXPECT_EQ(message(), shown);
  }
}

TEST_F(ConversationTest, EmptyGroupStopsTheConversationWithALine) {
  exec("DELETE FROM MESSAGE WHERE GROUP_ID = 3");
  setState(1, 0, 2);
  controller_->start();
  ErrorCapture errors;
  choose(3);
  EXPECT_NE(errors.text().find("group 3 holds no message"), std::string::npos) << errors.text();
  EXPECT_TRUE(inputNames().empty());
}

TEST_F(ConversationTest, CircleOfStatementGroupsStopsWithALine) {
  exec("UPDATE MESSAGE_LINK SET CHILD = 1 WHERE PARENT IN (1, 2)");
  setState(0, 0, 1);
  ErrorCapture errors;
  controller_->start();
  EXPECT_NE(errors.text().find("statement groups run in a circle"), std::string::npos) << errors.text();
  EXPECT_TRUE(inputNames().empty());
}

TEST_F(ConversationTest, MissingLinkOrStateStopsWithoutACrash) {
  exec("DELETE FROM MESSAGE_LINK WHERE PARENT = 8");
  setState(1, 0, 8);
  controller_->start();
  ErrorCapture errors;
  click(ID_CONTINUE);
  EXPECT_NE(errors.text().find("message 8 leads nowhere"), std::string::npos) << errors.text();

  exec("DELETE FROM CURRENT_STATE");
  controller_->start();
  EXPECT_NE(errors.text().find("no current state"), std::string::npos) << errors.text();
}

// Every kind of answer: when the place it moves the conversation to cannot be
// stored, the answer is not stored either, the patient is told, and the screen
// stays as it was; once the place can be stored, the same answer goes through.
TEST_F(ConversationTest, AnAnswerAndTheMoveItCausesAreStoredTogetherOrNotAtAll) {
  for (const AnswerCase& c : everyAnswer()) {
    SCOPED_TRACE(c.what);
    exec("DROP TRIGGER IF EXISTS no_place");
    standAt(c.at);
    controller_->start();
    const std::vector<std::string> panel = inputNames();
    const std::string shown = message();
    const std::string place = state();
    const int at = currentId();
    exec("CREATE TRIGGER no_place BEFORE INSERT ON CURRENT_STATE BEGIN SELECT RAISE(ABORT, 'no place'); END");
    {
      testsupport::MessageBoxRecorder boxes;
      ErrorCapture errors;
      c.give();
      ASSERT_EQ(boxes.boxes().size(), 1u);
      EXPECT_EQ(boxes.boxes()[0].message, notSavedBox(c.subject, "no place"));
      EXPECT_NE(errors.text().find("no place"), std::string::npos) << errors.text();
    }
    if (c.stored) {
      EXPECT_TRUE(rows(c.stored).empty());
    }
    EXPECT_EQ(state(), place);
    EXPECT_EQ(inputNames(), panel);
    EXPECT_EQ(message(), shown);
    EXPECT_EQ(currentId(), at);
    EXPECT_EQ(controller_->patientName, "");
    EXPECT_EQ(controller_->physicianNumber, "");

    exec("DROP TRIGGER no_place");
    testsupport::MessageBoxRecorder boxes;
    c.give();
    EXPECT_TRUE(boxes.boxes().empty());
    if (c.stored) {
      EXPECT_EQ(rows(c.stored).size(), 1u);
    }
    EXPECT_NE(inputNames(), panel);
  }
}

// The change-name command records where it was given, so that the name's
// Submit can come back there. When that place cannot be recorded the command
// says so and the conversation stays where it is, rather than coming back to
// an older place later (here the very first question).
TEST_F(ConversationTest, ChangeNameThatCannotRecordItsPlaceSaysSoAndStays) {
  exec("UPDATE CONFIGURATION SET VALUE = 'Ann' WHERE KEY = 'PATIENT_NAME'");
  setState(1, 0, 2);
  controller_->start();
  frame_->menusEnabled = true;
  const std::vector<std::string> choice = inputNames();
  const std::string question = message();
  setState(0, 1, 31);  // the file still holds an older place than the screen
  exec("CREATE TRIGGER no_place BEFORE INSERT ON CURRENT_STATE BEGIN SELECT RAISE(ABORT, 'no place'); END");
  {
    testsupport::MessageBoxRecorder boxes;
    menu(ID_CHANGE_NAME);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message,
              notSavedBox("Your place in the conversation", "no place"));
  }
  EXPECT_FALSE(frame_->changingName);
  EXPECT_EQ(inputNames(), choice);
  EXPECT_EQ(message(), question);
  EXPECT_EQ(currentId(), 2);
  EXPECT_EQ(state(), "0|1|31");

  exec("DROP TRIGGER no_place");
  menu(ID_CHANGE_NAME);
  ASSERT_NE(input("NAME_INPUT"), nullptr);
  EXPECT_EQ(state(), "1|0|2");
  answer("NAME_INPUT", "Bea", ID_SUBMIT_NAME);
  EXPECT_EQ(message(), "Hello Bea, welcome back. How are you feeling today?");
  EXPECT_EQ(inputNames(), choice);
  EXPECT_EQ(currentId(), 2);
}

// A folder in which the database's journal cannot be made, and a full disk:
// the box says which, and the same answer goes through once the disk takes it.
TEST_F(ConversationTest, AnswerInAFolderThatCannotBeWrittenNamesTheReason) {
  setState(1, 0, 21);
  controller_->start();
  const std::string file = dir_.file("ParlexDatabase.s3db");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  std::filesystem::permissions(dir_.path(), std::filesystem::perms(0555));
  const std::string place = state();
  {
    apptest::AsUnprivilegedUser user;
    ASSERT_TRUE(user.ok()) << "needs a user whom file permissions bind";
    testsupport::MessageBoxRecorder boxes;
    ErrorCapture errors;
    answer("PEDOMETER_INPUT", "8000", ID_SUBMIT_PEDOMETER);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message,
              notSavedBox("Your answer", "the folder of the database cannot be written"));
    EXPECT_NE(errors.text().find("the folder of the database cannot be written"), std::string::npos)
        << errors.text();
  }
  EXPECT_TRUE(rows("SELECT * FROM EXERCISE").empty());
  EXPECT_EQ(state(), place);
  ASSERT_NE(input("PEDOMETER_INPUT"), nullptr);
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
  click(ID_SUBMIT_PEDOMETER);
  EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), std::vector<std::string>{"8000"});
  EXPECT_EQ(currentGroup(), 17);
}

TEST_F(ConversationTest, AnswerOnAFullDiskNamesTheReason) {
  faults::FullDisk disk;
  struct CloseFirst {  // the connection goes before the disk it was opened on
    std::unique_ptr<ConversationController>& controller;
    ~CloseFirst() { controller.reset(); }
  } closeFirst{controller_};
  controller_ = std::make_unique<ConversationController>(frame_);  // through the disk
  setState(1, 0, 21);
  controller_->start();
  const std::string place = state();
  disk.setFull(true);
  {
    testsupport::MessageBoxRecorder boxes;
    ErrorCapture errors;
    answer("PEDOMETER_INPUT", "8000", ID_SUBMIT_PEDOMETER);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message, notSavedBox("Your answer", "the disk is full"));
    EXPECT_NE(errors.text().find("the disk is full"), std::string::npos) << errors.text();
  }
  EXPECT_TRUE(rows("SELECT * FROM EXERCISE").empty());
  EXPECT_EQ(state(), place);
  ASSERT_NE(input("PEDOMETER_INPUT"), nullptr);
  disk.setFull(false);
  click(ID_SUBMIT_PEDOMETER);
  EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), std::vector<std::string>{"8000"});
  EXPECT_EQ(currentGroup(), 17);
}

// Another program that reads the file now and then holds it for a moment: the
// answer waits for it. One that holds it for longer than the wait keeps the box.
TEST_F(ConversationTest, AnAnswerWaitsForAShortLockAndReportsALongOne) {
  // Answers a step count while another program holds the file locked, with a
  // controller that waits `timeout` ms; a short lock is let go after 100 ms.
  const auto answerUnderLock = [this](int timeout, bool shortLock, const char* steps) {
    {
      faults::ScopedBusyTimeout wait(timeout);
      controller_ = std::make_unique<ConversationController>(frame_);
    }
    setState(1, 0, 21);
    controller_->start();
    faults::LockHolder other(dir_.file("ParlexDatabase.s3db"));
    EXPECT_TRUE(other.locked());
    if (shortLock) other.releaseAfter(100);
    testsupport::MessageBoxRecorder boxes;
    answer("PEDOMETER_INPUT", steps, ID_SUBMIT_PEDOMETER);
    return boxes.boxes();
  };
  EXPECT_TRUE(answerUnderLock(60000, true, "8000").empty());
  EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), std::vector<std::string>{"8000"});

  const auto boxes = answerUnderLock(20, false, "9000");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].message, notSavedBox("Your answer", "another program is using the file"));
  EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), std::vector<std::string>{"8000"});
  click(ID_SUBMIT_PEDOMETER);  // the lock is gone
  EXPECT_EQ(rows("SELECT TOTAL_STEPS FROM EXERCISE"), (std::vector<std::string>{"8000", "9000"}));
}

// The database file made unchangeable during the conversation (as "chattr +i"
// makes it), and then its folder: the box of every kind of answer names the
// file and its folder and says in plain words what is wrong; once the file can
// be written again, the same answer goes through.
TEST_F(ConversationTest, AnswerThatCannotBeSavedNamesTheFileItsFolderAndWhy) {
  const std::string file = dir_.file("ParlexDatabase.s3db");
  const struct {
    std::filesystem::path locked;
    const char* reason;
  } unchangeable[] = {
      {file, "the database file cannot be written"},
      {dir_.path(), "the folder of the database cannot be written"},
  };
  for (const auto& fault : unchangeable) {
    for (const AnswerCase& c : everyAnswer()) {
      SCOPED_TRACE(std::string(c.what) + ", " + fault.reason);
      standAt(c.at);
      controller_->start();
      const std::vector<std::string> panel = inputNames();
      const std::string place = state();
      {
        apptest::Unchangeable locked(fault.locked);
        testsupport::MessageBoxRecorder boxes;
        ErrorCapture errors;
        c.give();
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].message, notSavedBox(c.subject, fault.reason)) << errors.text();
      }
      if (c.stored) {
        EXPECT_TRUE(rows(c.stored).empty());
      }
      EXPECT_EQ(state(), place);
      EXPECT_EQ(inputNames(), panel);
      testsupport::MessageBoxRecorder boxes;
      c.give();
      EXPECT_TRUE(boxes.boxes().empty());
      if (c.stored) {
        EXPECT_EQ(rows(c.stored).size(), 1u);
      }
    }
  }
}

// A missing file, a damaged one and an empty one (SQLite takes it for a
// database without tables), a file with one damaged page and a name that is a
// loop of links are each refused with their reason, in the box and in the log,
// and the frame closes; no file is made and none is changed.
TEST(ConversationDatabase, MissingDamagedOrEmptyFileIsReportedWithItsReasonAndClosesTheFrame) {
  struct Case {
    const char* reason;
    std::function<void(const std::string& file)> make;  // none: no file
  } cases[] = {
      {"no such file", {}},
      {"file is not a database", [](const std::string& file) { testsupport::writeFile(file, std::string(4096, 'x')); }},
      {"it holds no tables", [](const std::string& file) { testsupport::writeFile(file, ""); }},
      {"the file is damaged",
       [](const std::string& file) {
         buildSampleDatabase(std::filesystem::path(file).parent_path().string());
         ASSERT_EQ(faults::addReadings(file, 3001, 120, "07:00:00"), "");
         ASSERT_NE(faults::damageTablePage(file, "GLUCOSE"), 0);
       }},
      {"the name is a loop of symbolic links",
       [](const std::string& file) {
         std::filesystem::create_symlink("loop", file);
         std::filesystem::create_symlink("ParlexDatabase.s3db", std::filesystem::path(file).parent_path() / "loop");
       }},
      {"it is a folder, not a file", [](const std::string& file) { std::filesystem::create_directory(file); }},
      {"the file is damaged",  // one byte short: SQLite's checks read the byte as a zero
       [](const std::string& file) {
         buildSampleDatabase(std::filesystem::path(file).parent_path().string());
         std::filesystem::resize_file(file, std::filesystem::file_size(file) - 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    const std::string file = dir.file("ParlexDatabase.s3db");
    if (c.make) c.make(file);
    const std::string before = testsupport::readFile(file);
    auto* frame = shownFrame();
    testsupport::MessageBoxRecorder boxes;
    ErrorCapture errors;
    {
      ConversationController controller(frame);
      EXPECT_EQ(controller.connection, nullptr);
      EXPECT_EQ(frame->controller, &controller);
      controller.start();  // does nothing without a connection
      controller.advance();
      controller.presentCurrent();
    }
    EXPECT_NE(errors.text().find(std::string("\"ParlexDatabase.s3db\": ") + c.reason), std::string::npos)
        << errors.text();
    const std::string box = "The conversation database \"ParlexDatabase.s3db\" in the folder \"" +
                            std::filesystem::current_path().string() + "\" cannot be opened (" + c.reason +
                            "). Parlex will close now.";
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].message, box);
    EXPECT_NE(errors.text().find(box), std::string::npos) << "the log has the box's words: " << errors.text();
    EXPECT_TRUE(frame->IsBeingDeleted() || wxPendingDelete.Member(frame));
    testsupport::pumpEvents(50);
    if (c.make) {
      EXPECT_EQ(testsupport::readFile(file), before);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "ParlexDatabase.s3db"));
    }
  }
}

// A file beside the database that does not belong to it (here the hot
// journal of another database's write): the box names it, the database and
// its folder, says why it does not belong and where it and a copy of the
// database as it was are kept, and the conversation goes on. When the
// database itself cannot be opened (here for a damaged page), the box says
// that too, and the frame closes.
TEST(ConversationDatabase, FileBesideTheDatabaseThatDoesNotBelongIsNamedInTheBox) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "the database is damaged" : "the database is sound");
    testsupport::TempDir dir;
    testsupport::TempDir work;
    buildSampleDatabase(dir.path().string());
    const std::string file = dir.file("ParlexDatabase.s3db");
    const std::string other = work.file("other.s3db");
    ASSERT_EQ(testsupport::runSql(other,
                                  "CREATE TABLE T (A INTEGER PRIMARY KEY, B TEXT);"
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                  "INSERT INTO T (B) SELECT hex(randomblob(50)) FROM n;"),
              "");
    ASSERT_TRUE(faults::KilledWriter::run(other, "UPDATE T SET B = hex(randomblob(60))"));
    if (damaged) {
      ASSERT_EQ(faults::addReadings(file, 3001, 120, "07:00:00"), "");
      ASSERT_NE(faults::damageTablePage(file, "GLUCOSE"), 0);
    }
    std::filesystem::copy_file(other + "-journal", file + "-journal");
    const std::string before = testsupport::readFile(file);
    StartInFolder start(dir.path());
    std::string kept;
    {
      ConversationController controller(start.frame);
      EXPECT_EQ(controller.connection != nullptr, !damaged);
      if (controller.database) kept = controller.database->keptFolder();
    }
    const std::string folder = std::filesystem::current_path().string();
    ASSERT_EQ(start.boxes.boxes().size(), 1u);
    const std::string& box = start.boxes.boxes()[0].message;
    if (!damaged) {
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(box.rfind("The file \"ParlexDatabase.s3db-journal\" beside the conversation database "
                          "\"ParlexDatabase.s3db\" in the folder \"" + folder + "\" does not belong to it (",
                          0),
                0u)
          << box;
      EXPECT_NE(box.find("). It has been moved, with a copy of the database as it was, into the folder \"" + kept +
                         "\"; nothing of it has gone into the database."),
                std::string::npos)
          << box;
      EXPECT_FALSE(start.frame->IsBeingDeleted() || wxPendingDelete.Member(start.frame));
      start.frame->Destroy();
    } else {
      EXPECT_EQ(box.rfind("The conversation database \"ParlexDatabase.s3db\" in the folder \"" + folder +
                          "\" cannot be opened (the file is damaged). The file \"ParlexDatabase.s3db-journal\" that "
                          "lay beside it does not belong to it (",
                          0),
                0u)
          << box;
      EXPECT_NE(box.find("); it is kept, with a copy of the database as it was, in the folder \"" + folder + "/"),
                std::string::npos)
          << box;
      EXPECT_NE(box.find("\". Parlex will close now."), std::string::npos) << box;
      EXPECT_TRUE(start.frame->IsBeingDeleted() || wxPendingDelete.Member(start.frame));
    }
    EXPECT_NE(start.errors.text().find(box), std::string::npos)
        << "the log has the box's words: " << start.errors.text();
    testsupport::pumpEvents(50);
    EXPECT_TRUE(testsupport::readFile(file) == before) << "not a byte of the database changes";
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
  }
}

// Another program that holds the file locked at start: a short lock is waited
// for; one that lasts longer than the wait is named in the box.
TEST(ConversationDatabase, LockAtStartIsWaitedForOrNamedInTheBox) {
  testsupport::TempDir dir;
  buildSampleDatabase(dir.path().string());
  testsupport::ScopedCwd cwd(dir.path());
  auto* frame = shownFrame();
  {
    faults::ScopedBusyTimeout wait(60000);
    faults::LockHolder other("ParlexDatabase.s3db");
    ASSERT_TRUE(other.locked());
    other.releaseAfter(100);
    testsupport::MessageBoxRecorder boxes;
    ConversationController controller(frame);
    EXPECT_NE(controller.connection, nullptr);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_FALSE(frame->IsBeingDeleted() || wxPendingDelete.Member(frame));
  }
  faults::ScopedBusyTimeout wait(20);
  faults::LockHolder other("ParlexDatabase.s3db");
  ASSERT_TRUE(other.locked());
  testsupport::MessageBoxRecorder boxes;
  ErrorCapture errors;
  {
    ConversationController controller(frame);
    EXPECT_EQ(controller.connection, nullptr);
  }
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].message, "The conversation database \"ParlexDatabase.s3db\" in the folder \"" +
                                          std::filesystem::current_path().string() +
                                          "\" cannot be opened (another program is using the file). Parlex will "
                                          "close now.");
  EXPECT_TRUE(frame->IsBeingDeleted() || wxPendingDelete.Member(frame));
  testsupport::pumpEvents(50);
}

// A database that may only be read is refused at once. One that may be
// written in a folder that may not opens, and the first write of the
// conversation fails for want of a journal: the box says that it is a write
// that failed, and why. Either way the frame closes and nothing is lost.
TEST(ConversationDatabase, DatabaseThatCannotBeWrittenIsReportedAndClosesTheFrame) {
  struct Case {
    const char* what;
    std::function<void(const std::string& file, const std::filesystem::path& dir)> lock;
    bool opens;
    std::string box;  // after the file and its folder
  } cases[] = {
      {"the file can only be read",
       [](const std::string& file, const std::filesystem::path& dir) {
         ASSERT_EQ(chmod(file.c_str(), 0444), 0);
         apptest::openUp(dir);
       },
       false, " cannot be opened (the file is read-only). Parlex will close now."},
      {"the folder can only be read",
       [](const std::string& file, const std::filesystem::path& dir) {
         // A conversation under way: going on with it records the place.
         ASSERT_EQ(testsupport::runSql(file, "DELETE FROM CURRENT_STATE; INSERT INTO CURRENT_STATE VALUES (1, 0, 21)"),
                   "");
         ASSERT_EQ(chmod(file.c_str(), 0666), 0);
         std::filesystem::permissions(dir, std::filesystem::perms(0555));
       },
       true, " cannot be written (the folder of the database cannot be written). Parlex will close now."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    buildSampleDatabase(dir.path().string());
    const std::string file = dir.file("ParlexDatabase.s3db");
    c.lock(file, dir.path());
    const std::string before = testsupport::readFile(file);
    StartInFolder start(dir.path());
    {
      apptest::AsUnprivilegedUser user;
      ASSERT_TRUE(user.ok()) << "needs a user whom file permissions bind";
      ConversationController controller(start.frame);
      EXPECT_EQ(controller.connection != nullptr, c.opens);
      controller.start();
    }
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    if (!c.opens) {
      EXPECT_NE(start.errors.text().find("\"ParlexDatabase.s3db\": the file is read-only"), std::string::npos)
          << start.errors.text();
    }
    ASSERT_EQ(start.boxes.boxes().size(), 1u);
    EXPECT_EQ(start.boxes.boxes()[0].message, "The conversation database \"ParlexDatabase.s3db\" in the folder \"" +
                                            std::filesystem::current_path().string() + "\"" + c.box);
    EXPECT_TRUE(start.frame->IsBeingDeleted() || wxPendingDelete.Member(start.frame));
    testsupport::pumpEvents(50);
    EXPECT_EQ(testsupport::readFile(file), before) << "nothing is lost";
  }
}

}  // namespace
}  // namespace conversationtest
