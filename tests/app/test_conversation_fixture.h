#pragma once
// A main frame with a conversation controller over a fresh copy of the sample
// database in a temporary working directory, and the means to answer through
// the frame's own handlers.

#include "app/ConversationController.h"
#include "app/Database.h"
#include "app/Frame.h"
#include "app/View.h"
#include "FrameOnScreen.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace conversationtest {

// Builds "ParlexDatabase.s3db" in `dir` from the schema and the sample conversation.
inline void buildSampleDatabase(const std::string& dir) {
  for (const char* part : {"schema.sql", "conversation.sql"}) {
    const std::string sql = testsupport::sqlSource(part);
    ASSERT_FALSE(sql.empty()) << part;
    ASSERT_EQ(testsupport::runSql(dir + "/ParlexDatabase.s3db", sql), "");
  }
}

// A new main frame, shown, for a test that makes its own controller.
inline Frame* shownFrame() {
  auto* frame = new Frame("Parlex", wxPoint(0, 0), wxSize(400, 300));
  frame->Show();
  return frame;
}

// Today at the local time h:m:s.
inline std::time_t todayAt(int hour, int minute, int second) {
  std::tm at{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &at);
  at.tm_hour = hour;
  at.tm_min = minute;
  at.tm_sec = second;
  at.tm_isdst = -1;
  return std::mktime(&at);
}

// Another program's window in front of the frame, in which some text is
// selected: the frame is not the active window, and the X selection is no
// longer its own. The caller destroys the window.
inline wxFrame* selectTextInAnotherWindow() {
  auto* window = new wxFrame(nullptr, wxID_ANY, "Another program", wxPoint(100, 100), wxSize(300, 120));
  auto* text = new wxTextCtrl(window, wxID_ANY, "some other text");
  window->Show();
  window->Raise();
  testsupport::pumpEvents(3000, [window] { return window->IsActive(); });
  text->SetFocus();
  text->SetSelection(0, 4);
  testsupport::pumpEvents(50);
  return window;
}

// Captures what is written to the error stream while it lives.
class ErrorCapture {
 public:
  ErrorCapture() : saved_(std::cerr.rdbuf(out_.rdbuf())) {}
  ~ErrorCapture() { std::cerr.rdbuf(saved_); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::streambuf* saved_;
};

// A start in the folder `dir`: the working directory there, a shown main
// frame, and the boxes and the error stream recorded.
struct StartInFolder {
  explicit StartInFolder(const std::filesystem::path& dir) : cwd(dir), frame(shownFrame()) {}
  testsupport::ScopedCwd cwd;
  Frame* frame;
  testsupport::MessageBoxRecorder boxes;
  ErrorCapture errors;
};

class ConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buildSampleDatabase(dir_.path().string());
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    frame_ = new Frame("Parlex", wxPoint(0, 0), wxSize(800, 600));
    ASSERT_TRUE(apptest::showSettled(frame_)) << "the frame did not come on screen at its size";
    // The face view loads its face at its first paint, which comes when the
    // window manager has mapped the window: on a busy desktop that is later
    // than any fixed wait. There is no script-processor list here, so that
    // load reports that no face is shown; it is let happen now, before a test
    // watches the error stream.
    ASSERT_NE(frame_->view, nullptr);
    ASSERT_TRUE(testsupport::pumpEvents(60000, [this] { return frame_->view->glInitialised; }))
        << "the face view was never painted";
    testsupport::pumpEvents(20);
    controller_ = std::make_unique<ConversationController>(frame_);
    ASSERT_NE(controller_->connection, nullptr);
  }

  void TearDown() override {
    controller_.reset();
    frame_->Destroy();
    testsupport::pumpEvents(20);
  }

  // Runs a statement on the test's own connection to the database file.
  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(controller_->connection, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
  }

  // The cells of a query, row by row, separated by "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(controller_->connection, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i) row += "|";
        const unsigned char* cell = sqlite3_column_text(stmt, i);
        row += cell ? reinterpret_cast<const char*>(cell) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }

  std::string state() {
    const auto all = rows("SELECT * FROM CURRENT_STATE");
    return all.size() == 1 ? all[0] : "rows: " + std::to_string(all.size());
  }
  void setState(int inProgress, int runStartup, int messageId) {
    exec("DELETE FROM CURRENT_STATE; INSERT INTO CURRENT_STATE VALUES(" + std::to_string(inProgress) + "," +
         std::to_string(runStartup) + "," + std::to_string(messageId) + ")");
  }

  std::string message() const { return frame_->messageText->GetValue().utf8_string(); }
  // The box of an answer that could not be saved, for `subject` ("Your answer") and `reason`.
  std::string notSavedBox(const std::string& subject, const std::string& reason) const {
    return subject + " could not be saved in the conversation database \"ParlexDatabase.s3db\" in the folder \"" +
           dir_.path().string() + "\": " + reason + ". Please try again.";
  }
  int currentGroup() const { return controller_->currentMessage ? controller_->currentMessage->groupId : -1; }
  int currentId() const { return controller_->currentMessage ? controller_->currentMessage->id : -1; }

  wxWindow* input(const char* name) const {
    for (wxWindow* child : frame_->inputPanel->GetChildren())
      if (child->GetName() == name) return child;
    return nullptr;
  }
  std::vector<std::string> inputNames() const {
    std::vector<std::string> names;
    for (wxWindow* child : frame_->inputPanel->GetChildren()) names.push_back(child->GetName().utf8_string());
    return names;
  }

  // Clicks the input panel's button with the id as the toolkit would, then
  // lets the deferred handler run.
  void click(int id) {
    wxWindow* button = nullptr;
    for (wxWindow* child : frame_->inputPanel->GetChildren())
      if (child->GetId() == id) button = child;
    ASSERT_NE(button, nullptr) << "no button " << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
    testsupport::pumpEvents(30);
  }

  // Types `text` into the named input and presses its Submit button.
  void answer(const char* inputName, const std::string& text, int submitId) {
    auto* field = wxDynamicCast(input(inputName), wxTextCtrl);
    ASSERT_NE(field, nullptr) << "no input " << inputName;
    field->SetValue(wxString::FromUTF8(text));
    click(submitId);
  }

  // Chooses the radio button of the message id and presses Submit.
  void choose(int messageId) {
    auto* radio = wxDynamicCast(input(std::to_string(messageId).c_str()), wxRadioButton);
    ASSERT_NE(radio, nullptr) << "no answer " << messageId;
    radio->SetValue(true);
    click(ID_SUBMIT_CHOICE);
  }

  // Every kind of answer, each given at a message that asks for it.
  struct AnswerCase {
    const char* what;
    int at;                      // the message the conversation stands at
    const char* subject;         // what a box says could not be saved
    std::function<void()> give;  // gives the answer
    const char* stored;          // the rows the answer stores (none: it stores only the place)
  };
  std::vector<AnswerCase> everyAnswer() {
    return {
        {"name", 31, "Your answer", [this] { answer("NAME_INPUT", "Ann", ID_SUBMIT_NAME); },
         "SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PATIENT_NAME' AND VALUE <> ''"},
        {"physician number", 34, "Your answer",
         [this] { answer("PHYSICIANS_INPUT", "555-0100", ID_SUBMIT_PHYSICIAN_NUMBER); },
         "SELECT VALUE FROM CONFIGURATION WHERE KEY = 'PHYSICIAN_NUMBER' AND VALUE <> ''"},
        {"glucose reading", 10, "Your blood glucose reading",
         [this] { answer("GLUCOSE_NUMBER_INPUT", "120", ID_SUBMIT_GLUCOSE); }, "SELECT * FROM GLUCOSE"},
        {"step count", 21, "Your answer", [this] { answer("PEDOMETER_INPUT", "8000", ID_SUBMIT_PEDOMETER); },
         "SELECT * FROM EXERCISE"},
        {"choice", 2, "Your answer", [this] { choose(4); }, "SELECT * FROM RESPONSE_HISTORY"},
        {"continue", 8, "Your answer", [this] { click(ID_CONTINUE); }, nullptr},
    };
  }
  // Empties what the answers store, and sets the place to the message `at`.
  void standAt(int at) {
    exec("DELETE FROM GLUCOSE; DELETE FROM EXERCISE; DELETE FROM RESPONSE_HISTORY;"
         "UPDATE CONFIGURATION SET VALUE = ''");
    setState(1, 0, at);
  }

  void menu(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame_);
    frame_->ProcessWindowEvent(event);
    testsupport::pumpEvents(20);
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  Frame* frame_ = nullptr;
  std::unique_ptr<ConversationController> controller_;
};

}  // namespace conversationtest
