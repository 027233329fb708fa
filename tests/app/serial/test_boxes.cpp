// The dialogs and boxes of the main window as the screen shows them, under the
// window manager: the colour dialogs, the message boxes, the about box. They
// are answered with real keys (the X server's test extension).

#include "app/App.h"
#include "app/ErrorLog.h"
#include "app/Frame.h"
#include "app/Settings.h"
#include "app/View.h"
#include "face/FaceFixture.h"
#include "platform/MessageBox.h"
#include "../MainFrameFixture.h"
#include "../ColourCommand.h"
#include "Screen.h"

#include <wx/textctrl.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::pumpEvents;

// While a command runs its modal dialog: the first window that the window
// manager shows besides those already there is looked at (its title and its
// pixels, once they have stopped changing), then Escape closes it.
class DialogWatch : public wxTimer {
 public:
  DialogWatch() : before_(screen::managedWindows()) { Start(100); }
  void Notify() override {
    if (seen_) return;
    for (const screen::ManagedWindow& w : screen::managedWindows()) {
      const bool old = std::any_of(before_.begin(), before_.end(), [&](const auto& b) { return b.id == w.id; });
      if (old || w.rect.IsEmpty()) continue;
      // Drawn: shown for a while, and the same twice in a row.
      if (!clock_) clock_ = std::make_unique<wxStopWatch>();
      screen::ScreenShot now = screen::ScreenShot::of(w.rect);
      if (clock_->Time() < 1000 || now.pixels.empty() || now.differingPixels(last_, wxRect()) != 0) {
        last_ = std::move(now);
        return;
      }
      seen_ = true;
      window = w;
      shot = std::move(now);
      wxUIActionSimulator keyboard;
      keyboard.Char(WXK_ESCAPE);
      return;
    }
  }
  bool seen() const { return seen_; }

  screen::ManagedWindow window;
  screen::ScreenShot shot;

 private:
  std::vector<screen::ManagedWindow> before_;
  screen::ScreenShot last_;
  std::unique_ptr<wxStopWatch> clock_;
  bool seen_ = false;
};

using BoxesTest = apptest::MainFrameTest;

TEST_F(BoxesTest, ColourDialogsStartAtTheColourInUseAndSayWhichTheySet) {
  const wxColour back(20, 30, 90);
  const wxColour fore(250, 230, 60);
  testsupport::chooseColour(frame_, ID_BACKGROUND_COLOUR, back);
  testsupport::chooseColour(frame_, ID_FONT_COLOUR, fore);
  const struct {
    int id;
    wxColour current;
    const char* word;
  } commands[] = {{ID_BACKGROUND_COLOUR, back, "background"}, {ID_FONT_COLOUR, fore, "font"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.word);
    DialogWatch watch;
    wxCommandEvent event(wxEVT_MENU, command.id);
    frame_->ProcessWindowEvent(event);  // returns when the dialog is closed
    ASSERT_TRUE(watch.seen()) << "no colour dialog";
    watch.shot.keep(std::string("colour-dialog-") + command.word);
    const wxString title = wxString::FromUTF8(watch.window.title);
    EXPECT_TRUE(title.Lower().Contains(command.word)) << "titled \"" << title << "\"";
    // The colour in use stands chosen among its swatches.
    EXPECT_GT(screen::pixelsNear(watch.shot, command.current, 0), 200) << "the dialog does not show the colour in use";
  }
  // Cancelled: the colours stay.
  EXPECT_EQ(frame_->inputPanel->GetBackgroundColour(), back);
  EXPECT_EQ(frame_->messageText->GetForegroundColour(), fore);
}

// The about box with its licence shown: the licence is wrapped, so the box
// keeps the width of its other lines.
TEST_F(BoxesTest, TheAboutBoxWrapsItsLicence) {
  wxCommandEvent about(wxEVT_MENU, ID_ABOUT);
  frame_->ProcessWindowEvent(about);  // the about box stays open beside the window
  screen::ManagedWindow box;
  ASSERT_TRUE(pumpEvents(5000, [&] {
    box = screen::managedWindowTitled("About Parlex");
    return box.id != 0 && !box.rect.IsEmpty();
  })) << "no about box";
  pumpEvents(1000);
  // Its License button has the focus: Space shows the licence.
  wxUIActionSimulator keyboard;
  keyboard.Char(WXK_SPACE);
  pumpEvents(1500);
  box = screen::managedWindowTitled("About Parlex");
  screen::ScreenShot::of(box.rect).keep("about-licence");
  EXPECT_LE(box.rect.width, 600) << "the licence widens the box";
  keyboard.Char(WXK_ESCAPE);
  pumpEvents(500);
}

// The sample face with its skin texture cut short, as a damaged or half
// copied file is: the box that says so stands over the window as it is drawn
// (not over a window left black while the face loads), names the file and
// what is wrong with it, and the log has the same.
TEST(DamagedTexture, ItsBoxNamesTheFileAndTheReasonOverTheDrawnWindowAndTheLogHasIt) {
  namespace fs = std::filesystem;
  facefixture::resetFaceState();
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  const fs::path tree = PARLEX_SAMPLE_TREE;
  fs::create_directories("Faces/ivola");
  for (const auto& entry : fs::directory_iterator(tree / "Faces/ivola"))
    if (entry.path().filename() != "skin.bmp")
      fs::create_symlink(entry.path(), fs::path("Faces/ivola") / entry.path().filename());
  const std::string skin = testsupport::readFile((tree / "Faces/ivola/skin.bmp").string());
  ASSERT_GT(skin.size(), 1000u);
  testsupport::writeFile("Faces/ivola/skin.bmp", skin.substr(0, skin.size() / 2));
  fs::create_directory_symlink(tree / "Faps", "Faps");
  fs::copy_file(tree / "scriptProcs.xml", "scriptProcs.xml");

  struct Shown {
    std::string message;
    std::string caption;
    int blackPixels = 0;
    int pixels = 0;
  };
  std::vector<Shown> boxes;
  Frame* frame = nullptr;
  ErrorLog log;
  ASSERT_TRUE(log.open("debug.log"));
  const platform::MessageBoxHook saved = platform::setMessageBoxHook(
      [&](const std::string& message, const std::string& caption, long) {
        Shown box{message, caption};
        // The window behind the box, as the screen shows it now.
        const screen::ScreenShot shot = screen::ScreenShot::of(frame->mainPanel->GetScreenRect());
        shot.keep("damaged-texture-window");
        box.blackPixels = screen::pixelsNear(shot, *wxBLACK, 0);
        box.pixels = static_cast<int>(shot.pixels.size());
        boxes.push_back(box);
        return wxOK;
      });
  settings::installGlobalConfig();
  frame = App::createFrame();
  frame->Show();
  pumpEvents(30000, [&] { return !boxes.empty(); });
  platform::setMessageBoxHook(saved);
  frame->Destroy();
  pumpEvents(50);
  delete wxConfigBase::Set(nullptr);
  facefixture::resetFaceState();

  ASSERT_EQ(boxes.size(), 1u);
  const Shown& box = boxes[0];
  EXPECT_NE(box.message.find("Faces/ivola/skin.bmp"), std::string::npos) << box.message;
  EXPECT_NE(box.message.find("cut short"), std::string::npos) << "no reason: " << box.message;
  EXPECT_LT(box.blackPixels, box.pixels / 4) << "the box stands over a black window";
  const std::string logged = testsupport::readFile("debug.log");
  EXPECT_NE(logged.find(box.message), std::string::npos) << "the log holds: " << logged;
}

}  // namespace
