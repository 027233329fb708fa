// The main window at its default size, as the patient sees it: the screen
// after each answer (under a compositing window manager, metacity as
// scripts/with-display starts it, the screen must show the new message and
// panel at once, as a forced redraw of the whole window shows them; on a bare
// X server the screen is the window itself), the face's size from panel to
// panel, and whether every question and message can be read.

#include "app/App.h"
#include "app/Settings.h"
#include "app/View.h"
#include "../ColourCommand.h"
#include "../test_conversation_fixture.h"
#include "Screen.h"

#include <wx/config.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace conversationtest {
namespace {

using screen::pointAt;
using screen::ScreenShot;
using screen::pixelsNear;
using screen::pixelsNearer;

class DefaultWindowTest : public ConversationTest {
 protected:
  void TearDown() override {
    ConversationTest::TearDown();
    delete wxConfigBase::Set(nullptr);
  }

  void SetUp() override {
    // The sample face, drawn as the program draws it (on idle events after
    // each paint of the view).
    const std::filesystem::path tree = PARLEX_SAMPLE_TREE;
    std::filesystem::create_directory_symlink(tree / "Faces", dir_.path() / "Faces");
    std::filesystem::create_directory_symlink(tree / "Faps", dir_.path() / "Faps");
    std::filesystem::copy_file(tree / "scriptProcs.xml", dir_.path() / "scriptProcs.xml");
    // The window as the program opens it, at its default place and size.
    buildSampleDatabase(dir_.path().string());
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_.path());
    settings::installGlobalConfig();
    frame_ = App::createFrame();
    frame_->Show();
    controller_ = std::make_unique<ConversationController>(frame_);
    ASSERT_NE(controller_->connection, nullptr);
    testsupport::pumpEvents(30000, [&] { return apptest::laidOutOnScreen(frame_); });
    testsupport::pumpEvents(3000, [&] { return frame_->view->face != nullptr; });
    testsupport::pumpEvents(300);
    ASSERT_NE(frame_->view->face, nullptr) << "the sample face is drawn";
  }

  // The box of the focused text input, whose cursor blinks, in the main
  // panel's coordinates; empty when no text input has the focus.
  wxRect blinking() const {
    wxWindow* focus = wxWindow::FindFocus();
    if (!focus || !wxDynamicCast(focus, wxTextCtrl)) return wxRect();
    wxRect box = focus->GetScreenRect();
    box.Offset(-frame_->mainPanel->GetScreenPosition());
    return box;
  }

  // What the screen shows of the main panel (or of `window`) once it has
  // stopped changing (GTK animates focus rings and scroll indicators for a while).
  ScreenShot settled(wxWindow* window = nullptr) {
    if (!window) window = frame_->mainPanel;
    ScreenShot last;
    for (int tries = 0; tries < 20; ++tries) {
      testsupport::pumpEvents(250);
      ScreenShot now = ScreenShot::of(window->GetScreenRect());
      if (!last.pixels.empty() && now.differingPixels(last, blinking()) == 0) return now;
      last = std::move(now);
    }
    return last;
  }

  // Clicks the button with the id with the pointer over it.
  void clickAt(int id) {
    for (wxWindow* child : frame_->inputPanel->GetChildren())
      if (child->GetId() == id) pointAt(child);
    click(id);
  }

  // The screen after the click, against the screen after a redraw of the
  // whole window.
  void expectShownAtOnce(const std::string& step) {
    const ScreenShot after = settled();
    frame_->Refresh();
    const ScreenShot redrawn = settled();
    after.keep("screen-" + step + "-after");
    redrawn.keep("screen-" + step + "-redrawn");
    ASSERT_FALSE(after.pixels.empty());
    EXPECT_EQ(after.differingPixels(redrawn, blinking()), 0) << "after " << step << ", the screen still shows what was there before";
  }
};

TEST_F(DefaultWindowTest, EachAnswerShowsTheNewMessageAndPanelAtOnce) {
  setState(1, 0, 33);  // "Nice to meet you, (PATIENT)! Press Continue."
  exec("UPDATE CONFIGURATION SET VALUE='Anna' WHERE KEY='PATIENT_NAME'");
  // As the program starts: the conversation resumes when the intro is over.
  frame_->playVideo("Ivola Intro.avi");
  ASSERT_TRUE(testsupport::pumpEvents(6000, [&] { return frame_->mediaCtrl == nullptr; }));
  testsupport::pumpEvents(300);
  ASSERT_NE(input("33"), nullptr);

  clickAt(ID_CONTINUE);
  ASSERT_NE(input("PHYSICIANS_INPUT"), nullptr);
  expectShownAtOnce("continue-to-number");

  wxDynamicCast(input("PHYSICIANS_INPUT"), wxTextCtrl)->SetValue("5551234");
  clickAt(ID_SUBMIT_PHYSICIAN_NUMBER);
  ASSERT_EQ(currentId(), 35);
  expectShownAtOnce("number-submitted");

  clickAt(ID_CONTINUE);
  ASSERT_NE(input("3"), nullptr) << "the choice of group 2";
  expectShownAtOnce("continue-to-choice");

  wxDynamicCast(input("3"), wxRadioButton)->SetValue(true);  // "Great": on to the glucose questions
  clickAt(ID_SUBMIT_CHOICE);
  ASSERT_NE(input("GLUCOSE_NUMBER_INPUT"), nullptr);
  expectShownAtOnce("choice-to-glucose");
}

}  // namespace
}  // namespace conversationtest

namespace conversationtest {
namespace {

// Every control of the input panel lies within it at its full width.
void expectAllInside(const Frame* frame, const std::string& panel) {
  const wxSize size = frame->inputPanel->GetClientSize();
  for (wxWindow* child : frame->inputPanel->GetChildren()) {
    if (!child->IsShown()) continue;
    const wxRect rect = child->GetRect();
    EXPECT_GE(rect.x, 0) << panel << ": " << child->GetName();
    EXPECT_LE(rect.GetRight() + 1, size.x) << panel << ": " << child->GetName() << " is cut off";
    EXPECT_GE(rect.width, child->GetBestSize().x) << panel << ": " << child->GetName() << " is squeezed";
  }
}

TEST_F(DefaultWindowTest, FaceKeepsItsSizeFromPanelToPanel) {
  exec("UPDATE CONFIGURATION SET VALUE='Anna' WHERE KEY='PATIENT_NAME'");
  struct Step {
    int resumeAt;
    const char* panel;
  };
  // Continue, text input, the two choices with the longest and the shortest
  // labels, the glucose questions, the step count.
  const Step steps[] = {{33, "continue"}, {34, "physician number"}, {13, "medication choice"},
                        {3, "feeling choice"},  {10, "glucose"},          {21, "step count"}};
  std::vector<std::string> faces;
  for (const Step& step : steps) {
    setState(1, 0, step.resumeAt);
    controller_->start();
    testsupport::pumpEvents(300);
    ASSERT_FALSE(inputNames().empty()) << step.panel;
    const wxSize face = frame_->view->GetSize();
    faces.push_back(std::to_string(face.x) + "x" + std::to_string(face.y));
    expectAllInside(frame_, step.panel);
  }
  for (std::size_t i = 1; i < faces.size(); ++i)
    EXPECT_EQ(faces[i], faces[0]) << steps[i].panel << " against " << steps[0].panel;
  // The face keeps the larger part of the window.
  EXPECT_GE(frame_->view->GetSize().x, frame_->mainPanel->GetClientSize().x * 2 / 5);
  EXPECT_GE(frame_->view->GetSize().y, frame_->mainPanel->GetClientSize().y * 3 / 5);
}

TEST_F(DefaultWindowTest, GlucoseQuestionsShowFromTheirStartAndTheMessageStaysInTheWindow) {
  setState(1, 0, 6);  // "Glad to hear it, ...": on to the glucose group
  controller_->start();
  testsupport::pumpEvents(300);
  ASSERT_NE(input("GLUCOSE_TIME_MESSAGE"), nullptr);
  const auto expectWhole = [&](const char* size) {
    for (const char* name : {"GLUCOSE_TIME_MESSAGE", "GLUCOSE_NUMBER_MESSAGE"}) {
      auto* question = wxDynamicCast(input(name), wxTextCtrl);
      ASSERT_NE(question, nullptr) << name;
      EXPECT_EQ(question->GetScrollPos(wxVERTICAL), 0) << name << " at " << size << " is scrolled";
      EXPECT_GE(question->GetScrollThumb(wxVERTICAL), question->GetScrollRange(wxVERTICAL))
          << name << " at " << size << " does not show all of its text";
    }
    const wxRect text = frame_->messageText->GetRect();
    EXPECT_LE(text.GetBottom() + 1, frame_->mainPanel->GetClientSize().y) << "the message runs out of the window at " << size;
    EXPECT_GE(text.height, 40) << size;
  };
  expectWhole("500x500");
  for (const wxSize& size : {wxSize(700, 420), wxSize(420, 380), wxSize(1280, 1024)}) {
    frame_->SetSize(size);
    testsupport::pumpEvents(3000, [&] { return frame_->GetSize() == size; });
    testsupport::pumpEvents(300);
    expectWhole((std::to_string(size.x) + "x" + std::to_string(size.y)).c_str());
  }
}

// Whether the message text shows all of its text, from its first line.
bool showsWhole(const wxTextCtrl* text) {
  return text->GetScrollPos(wxVERTICAL) == 0 && text->GetScrollThumb(wxVERTICAL) >= text->GetScrollRange(wxVERTICAL);
}

// Shows `text` in the message text and waits until GTK has laid it out.
void showLaidOut(Frame* frame, const std::string& text) {
  frame->showMessage(text);
  int range = -1;
  int steady = 0;
  testsupport::pumpEvents(3000, [&] {
    const int now = frame->messageText->GetScrollRange(wxVERTICAL);
    steady = now == range ? steady + 1 : 0;
    range = now;
    return steady >= 5;
  });
}

// Also with larger text (GNOME's text scaling, under which this test runs as
// well), at the size the window then opens with: its smallest, taller than
// the default.
TEST_F(DefaultWindowTest, EveryMessageOfTheSampleShowsWholeAtTheDefaultSize) {
  const wxSize least = frame_->GetMinSize();
  if (std::getenv("GDK_DPI_SCALE")) {
    ASSERT_TRUE(testsupport::pumpEvents(10000, [&] {
      return frame_->GetSize() == wxSize(std::max(500, least.x), std::max(500, least.y));
    })) << frame_->GetSize().x << "x" << frame_->GetSize().y;
  } else {
    ASSERT_EQ(frame_->GetSize(), wxSize(500, 500));
  }
  exec("UPDATE CONFIGURATION SET VALUE='Anna' WHERE KEY='PATIENT_NAME';"
       "UPDATE CONFIGURATION SET VALUE='555-0199' WHERE KEY='PHYSICIAN_NUMBER'");
  // Four low readings before the new one: the longest list of times that a
  // message quotes.
  exec("INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (80, date('now'), '07:10:00'), (85, date('now'), "
       "'08:20:00'), (90, date('now'), '09:30:00'), (95, date('now'), '10:40:00'), (150, date('now'), '11:50:00')");
  controller_->start();  // the name and number from the database
  testsupport::pumpEvents(200);
  // Every message that the message text shows: all but the choices' labels
  // and the glucose questions, which the input panel shows.
  const std::vector<std::string> shown =
      rows("SELECT M.ID FROM MESSAGE M JOIN GROUP_CONTROL G ON G.ID = M.GROUP_ID WHERE G.KIND NOT IN (2, 4)");
  ASSERT_GE(shown.size(), 20u);
  for (const std::string& id : shown) {
    const auto message = MessageTable::getById(controller_->connection, std::stoi(id));
    ASSERT_NE(message, nullptr) << id;
    const std::string text = controller_->shownText(*message);
    showLaidOut(frame_, text);
    EXPECT_TRUE(showsWhole(frame_->messageText))
        << "message " << id << " needs scrolling at " << frame_->GetSize().x << "x" << frame_->GetSize().y << ": \""
        << text << "\"";
  }

  // Where the window can be made smaller, the longest of them keeps its
  // scroll bar there.
  if (least.y >= frame_->GetSize().y) return;
  frame_->SetSize(1, 1);
  ASSERT_TRUE(testsupport::pumpEvents(10000, [&] { return frame_->GetClientSize() == frame_->GetMinClientSize(); }));
  showLaidOut(frame_, controller_->shownText(*MessageTable::getById(controller_->connection, 20)));
  EXPECT_GT(frame_->messageText->GetScrollRange(wxVERTICAL), frame_->messageText->GetScrollThumb(wxVERTICAL));
}

TEST_F(DefaultWindowTest, ALongMessageShowsItsScrollBarWithoutThePointerOverIt) {
  exec("UPDATE CONFIGURATION SET VALUE='555-0142-9987' WHERE KEY='PHYSICIAN_NUMBER'");
  // The advice after low readings, ending with the physician's number, with
  // one sentence more than the sample's, so that it is longer than its box
  // whatever the window manager's decorations leave of the window.
  exec("UPDATE MESSAGE SET TEXT = 'If you feel shaky, sweaty or confused, treat it as a low reading. ' || TEXT WHERE ID = 20");
  setState(1, 0, 20);
  controller_->start();
  pointAt(input("20"));  // the pointer on the Continue button, away from the message
  ASSERT_NE(message().find("555-0142-9987."), std::string::npos);
  testsupport::pumpEvents(200);
  ASSERT_GT(frame_->messageText->GetScrollRange(wxVERTICAL), frame_->messageText->GetScrollThumb(wxVERTICAL))
      << "the message fits its box";
  const ScreenShot text = settled(frame_->messageText);
  text.keep("long-message");
  // The bar lies along the right edge of the message box: a strip that is
  // not the box's white background over most of the box's height.
  int barRows = 0;
  for (int y = 0; y < text.height; ++y) {
    int marked = 0;
    for (int x = text.width - 10; x < text.width - 2; ++x)
      marked += (text.pixels[static_cast<std::size_t>(y) * text.width + x] & 0xffffff) != 0xffffff;
    barRows += marked >= 4;
  }
  EXPECT_GE(barRows, text.height * 2 / 3) << "no scroll bar shows that the message goes on";
}

TEST_F(DefaultWindowTest, AnUnbrokenLongNameWrapsInsideTheMessage) {
  const std::string name = "Maximilianjohannesfriedrichwilhelmvonhohenzollernbergheimerstein";
  exec("UPDATE CONFIGURATION SET VALUE='" + name + "' WHERE KEY='PATIENT_NAME'");
  setState(1, 0, 33);  // "Nice to meet you, (PATIENT)! Press Continue."
  controller_->start();
  testsupport::pumpEvents(300);
  const wxString shown = frame_->messageText->GetValue();
  ASSERT_NE(shown.Find(wxString(name)), wxNOT_FOUND);
  const int width = frame_->messageText->GetClientSize().x;
  for (long at : {static_cast<long>(shown.Find(wxString(name))) + static_cast<long>(name.size()) - 1,
                  static_cast<long>(shown.length()) - 1}) {
    const wxPoint where = frame_->messageText->PositionToCoords(at);
    EXPECT_GE(where.x, 0) << "character " << at;
    EXPECT_LT(where.x, width) << "character " << at << " lies past the edge of the message";
  }
}

using testsupport::chooseColour;

TEST_F(DefaultWindowTest, ColourCommandsRecolourTheMessageShownAndTheChoiceLabels) {
  exec("UPDATE CONFIGURATION SET VALUE='Anna' WHERE KEY='PATIENT_NAME'");
  setState(1, 0, 33);  // a message with a Continue button
  controller_->start();
  pointAt(input("33"));
  const wxColour dark(20, 30, 90);
  const wxColour light(250, 230, 60);

  chooseColour(frame_, ID_BACKGROUND_COLOUR, dark);
  const ScreenShot back = settled(frame_->messageText);
  back.keep("colour-background");
  EXPECT_EQ(pixelsNear(back, *wxWHITE, 0), 0) << "the message keeps its old background behind its lines";
  EXPECT_GT(pixelsNear(back, dark, 0), back.width * back.height / 2);

  chooseColour(frame_, ID_FONT_COLOUR, light);
  const ScreenShot fore = settled(frame_->messageText);
  fore.keep("colour-font");
  EXPECT_EQ(pixelsNear(fore, *wxBLACK, 40), 0) << "the message keeps its old text colour";
  EXPECT_GT(pixelsNearer(fore, light, {dark, *wxBLACK, *wxWHITE}), 100) << "the message is not in the font colour";

  // A choice on the dark background: its labels in the font colour, and again
  // after the next font colour.
  setState(1, 0, 3);
  controller_->start();
  auto* label = wxDynamicCast(input("5"), wxRadioButton);  // "Not so well"
  ASSERT_NE(label, nullptr);
  const ScreenShot choice = settled(label);
  choice.keep("colour-choice");
  EXPECT_GT(pixelsNearer(choice, light, {dark, *wxBLACK, *wxWHITE}), 30) << "the label is not in the font colour";
  const wxColour green(80, 250, 120);
  chooseColour(frame_, ID_FONT_COLOUR, green);
  const ScreenShot again = settled(label);
  EXPECT_GT(pixelsNearer(again, green, {dark, light, *wxBLACK, *wxWHITE}), 30)
      << "the label does not take the new font colour";
  EXPECT_EQ(pixelsNear(again, light, 30), 0);
}

TEST_F(DefaultWindowTest, GlucoseQuestionsTakeTheChosenColours) {
  const wxColour dark(20, 30, 90);
  const wxColour light(250, 230, 60);
  chooseColour(frame_, ID_BACKGROUND_COLOUR, dark);
  chooseColour(frame_, ID_FONT_COLOUR, light);
  // A panel made after the colours were chosen, then a font colour chosen
  // while it stands.
  setState(1, 0, 6);  // on to the glucose questions
  controller_->start();
  testsupport::pumpEvents(300);
  for (const wxColour& font : {light, wxColour(80, 250, 120)}) {
    if (font != light) chooseColour(frame_, ID_FONT_COLOUR, font);
    const wxColour before = font != light ? light : *wxBLACK;
    for (const char* name : {"GLUCOSE_TIME_MESSAGE", "GLUCOSE_NUMBER_MESSAGE"}) {
      SCOPED_TRACE(name);
      wxWindow* question = input(name);
      ASSERT_NE(question, nullptr);
      const ScreenShot shot = settled(question);
      shot.keep(std::string("colour-") + name);
      EXPECT_EQ(pixelsNear(shot, *wxWHITE, 0), 0) << "the question keeps a white background";
      EXPECT_EQ(pixelsNear(shot, *wxBLACK, 40), 0) << "the question keeps black text";
      EXPECT_GT(pixelsNear(shot, dark, 0), shot.width * shot.height / 2);
      EXPECT_GT(pixelsNearer(shot, font, {dark, before, *wxBLACK, *wxWHITE}), 30)
          << "the question is not in the font colour";
    }
  }
}

// The program itself, on the screen: once the intro is over the face is
// drawn, without any event but those of the program's own loop.
TEST(ProgramOnScreen, TheFaceIsDrawnOnceTheIntroIsOver) {
  testsupport::TempDir dir;
  const std::filesystem::path tree = PARLEX_SAMPLE_TREE;
  std::filesystem::create_directory_symlink(tree / "Faces", dir.path() / "Faces");
  std::filesystem::create_directory_symlink(tree / "Faps", dir.path() / "Faps");
  std::filesystem::copy_file(tree / "scriptProcs.xml", dir.path() / "scriptProcs.xml");
  buildSampleDatabase(dir.path().string());
  ASSERT_EQ(testsupport::runSql(dir.file("ParlexDatabase.s3db"),
                                "DELETE FROM CURRENT_STATE; INSERT INTO CURRENT_STATE VALUES (1, 0, 33)"),
            "");
  int status = 0;
  std::thread program([&] {
    status = testsupport::runProgram({"timeout", "-s", "TERM", "25", std::string(PARLEX_BINARY_DIR) + "/app/parlex"},
                                     dir.file("out.txt"), dir.path().string());
  });
  // The face view: the upper left of the window, where the face stands in
  // front of the white background.
  bool drawn = false;
  screen::ManagedWindow window;
  testsupport::pumpEvents(22000, [&] {
    window = screen::managedWindowTitled("Parlex");
    if (window.id == 0 || window.rect.width < 200) return false;
    const wxRect face(window.rect.x + 20, window.rect.y + 60, window.rect.width / 3, window.rect.height / 3);
    const ScreenShot shot = ScreenShot::of(face);
    shot.keep("program-face");
    // Neither the white background nor the black of a window not drawn yet.
    const int coloured =
        static_cast<int>(shot.pixels.size()) - pixelsNear(shot, *wxWHITE, 0) - pixelsNear(shot, *wxBLACK, 10);
    drawn = coloured > static_cast<int>(shot.pixels.size()) / 10;
    return drawn;
  });
  program.join();
  EXPECT_EQ(status, 124) << testsupport::readFile(dir.file("out.txt"));
  ASSERT_NE(window.id, 0u) << "the program's window never came";
  EXPECT_TRUE(drawn) << "no face is drawn: " << testsupport::readFile(dir.file("debug.log"));
}

}  // namespace
}  // namespace conversationtest
