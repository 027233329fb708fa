// The dialogs and boxes of the main window as the screen shows them, under the
// window manager: the colour dialogs, the message boxes, the about box. They
// are answered with real keys (the X server's test extension).

#include "app/App.h"
#include "app/Frame.h"
#include "../MainFrameFixture.h"
#include "../ColourCommand.h"
#include "Screen.h"

#include <wx/textctrl.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <algorithm>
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

}  // namespace
