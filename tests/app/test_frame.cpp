// The main window: geometry from the settings, layout, menus, colours and the
// colour write-back.

#include "app/App.h"
#include "app/Frame.h"
#include "app/Settings.h"
#include "app/View.h"
#include "FrameOnScreen.h"
#include "StandardErrorCapture.h"
#include "Unprivileged.h"
#include "support/EndlessFiles.h"
#include "support/KilledWrites.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <GL/gl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include <sstream>

using testsupport::ScopedCwd;
using testsupport::TempDir;

namespace {

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { cwd_ = std::make_unique<ScopedCwd>(dir_.path()); }
  void TearDown() override {
    if (frame_) frame_->Destroy();
    testsupport::pumpEvents(50);
    delete wxConfigBase::Set(nullptr);
    cwd_.reset();
  }

  Frame* start(const std::string& ini = "") {
    if (!ini.empty()) testsupport::writeFile(dir_.file("parlex.ini"), ini);
    settings::installGlobalConfig();
    frame_ = App::createFrame();
    EXPECT_TRUE(apptest::showSettled(frame_)) << "the frame did not come on screen at its size";
    testsupport::pumpEvents(100);
    return frame_;
  }

  // Whether the frame comes to the position and size, as a window manager
  // settles it. Once the window is on screen the manager still adds its
  // decorations: until the toolkit has heard of them it reports the position
  // of the window's inside for a moment, on a busy desktop for longer than
  // any fixed wait.
  ::testing::AssertionResult settlesAt(const wxPoint& position, const wxSize& size) {
    if (testsupport::pumpEvents(30000, [&] { return frame_->GetPosition() == position && frame_->GetSize() == size; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the frame is at " << frame_->GetPosition().x << ","
                                         << frame_->GetPosition().y << " sized " << frame_->GetSize().x << "x"
                                         << frame_->GetSize().y;
  }

  std::vector<std::string> lines(const std::string& file) {
    std::vector<std::string> out;
    std::istringstream in(testsupport::readFile(dir_.file(file)));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  Frame* frame_ = nullptr;
};

TEST_F(FrameTest, DefaultsWithoutSettingsFile) {
  Frame* f = start();
  EXPECT_EQ(f->GetTitle(), "Parlex");
  EXPECT_EQ(f->GetName(), "frame");
  EXPECT_TRUE(settlesAt(wxPoint(400, 100), wxSize(500, 500)));

  EXPECT_EQ(f->messageText->GetBackgroundColour(), *wxWHITE);
  EXPECT_EQ(f->messageText->GetForegroundColour(), *wxBLACK);
  EXPECT_EQ(f->inputPanel->GetBackgroundColour(), *wxWHITE);
  const wxFont font = f->messageText->GetFont();
  EXPECT_EQ(font.GetPointSize(), 15);
  EXPECT_EQ(font.GetFamily(), wxFONTFAMILY_TELETYPE);  // "modern" is GTK's fixed-pitch family
  EXPECT_FALSE(f->messageText->IsEditable());
  EXPECT_TRUE(f->messageText->IsMultiLine());

  ASSERT_NE(f->view, nullptr);
  EXPECT_EQ(f->view->GetName(), "FaceView");
  EXPECT_EQ(f->view->fapFile, "Faps/joy.fap");
  EXPECT_EQ(f->view->fdpFile, "ivola.fdp");
  EXPECT_EQ(f->view->fdpPath, "Faces/ivola/");
}

TEST_F(FrameTest, GeometryKeysThatDoNotParseTakeTheirDefaults) {
  start("[Window]\nLeft=abc\nWidth= 640 \nTop=120\nHeight=12x\n");
  EXPECT_TRUE(settlesAt(wxPoint(400, 120), wxSize(640, 500)));
}

// A stored width and height below the window's smallest usable size give
// that size, and the window cannot be made smaller than it.
class StoredSizeBelowTheSmallest : public FrameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoredSizeBelowTheSmallest, GivesTheSmallestUsableSize) {
  const std::string value = GetParam();
  conversationtest::StandardErrorCapture log(dir_.file("stderr.txt"));
  Frame* f = start("[Window]\nWidth=" + value + "\nHeight=" + value + "\n");
  const wxSize smallest = f->GetMinClientSize();
  // More than the title and the menu: room for the face, a panel and the message.
  EXPECT_GT(smallest.x, 154);
  EXPECT_GT(smallest.y, 200);
  EXPECT_TRUE(testsupport::pumpEvents(30000, [&] { return f->GetClientSize() == smallest; }))
      << "client size " << f->GetClientSize().x << "x" << f->GetClientSize().y << ", smallest " << smallest.x << "x"
      << smallest.y;
  f->SetSize(200, 150);
  testsupport::pumpEvents(500);
  EXPECT_EQ(f->GetClientSize(), smallest);
  const std::string text = log.text();
  EXPECT_EQ(text.find("Gtk-"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Values, StoredSizeBelowTheSmallest, ::testing::Values("0", "1", "-100", "-1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == '-' ? "minus" : "") +
                                  (info.param[0] == '-' ? info.param + 1 : info.param);
                         });

// A stored width and height larger than the screen, past the 32767 pixels a
// side that a window of the display may have, give a window that fits the
// screen's work area, as a window grown past the screen is brought back on it.
class StoredSizeAboveTheScreen : public FrameTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoredSizeAboveTheScreen, GivesAWindowWithinTheScreen) {
  const std::string value = GetParam();
  conversationtest::StandardErrorCapture log(dir_.file("stderr.txt"));
  Frame* f = start("[Window]\nWidth=" + value + "\nHeight=" + value + "\n");
  const int display = wxDisplay::GetFromWindow(f);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
  EXPECT_TRUE(testsupport::pumpEvents(30000, [&] { return area.Contains(f->GetScreenRect()); }))
      << "the window lies at " << f->GetScreenRect().x << "," << f->GetScreenRect().y << " sized "
      << f->GetScreenRect().width << "x" << f->GetScreenRect().height;
  const std::string text = log.text();
  EXPECT_EQ(text.find("Gtk-"), std::string::npos) << text;
  EXPECT_EQ(text.find("Gdk-"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Values, StoredSizeAboveTheScreen, ::testing::Values("4000", "100000", "2147483647"));

// However large the text is made (GNOME's text scaling, under which this test
// runs as well), the window's smallest size fits the screen's work area: the
// window comes on it whole, its message in it, and can be maximised.
TEST_F(FrameTest, SmallestSizeFitsTheScreensWorkArea) {
  Frame* f = start();
  const int display = wxDisplay::GetFromWindow(f);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
  const wxSize smallest = f->GetMinSize();
  EXPECT_LE(smallest.x, area.width);
  EXPECT_LE(smallest.y, area.height) << "the smallest size is " << smallest.x << "x" << smallest.y;
  EXPECT_TRUE(testsupport::pumpEvents(3000, [&] { return area.Contains(f->GetScreenRect()); }))
      << "the window lies at " << f->GetScreenRect().x << "," << f->GetScreenRect().y << " sized "
      << f->GetScreenRect().width << "x" << f->GetScreenRect().height;
  const wxRect text = f->messageText->GetRect();
  EXPECT_LE(text.GetBottom() + 1, f->mainPanel->GetClientSize().y) << "the message runs out of the window";
  EXPECT_GE(text.height, f->messageText->GetCharHeight()) << "not a line of the message shows";

  f->Maximize();
  EXPECT_TRUE(testsupport::pumpEvents(10000, [&] {
    return f->IsMaximized() && f->GetSize().x > smallest.x && apptest::laidOutOnScreen(f);
  })) << "the window is not maximised";
  EXPECT_TRUE(area.Contains(f->GetScreenRect()));
}

TEST_F(FrameTest, ColoursComeFromTheSettingsLowByteOfEachComponent) {
  Frame* f = start(
      "[Window]\nBackColor-R=128\nBackColor-G=256\nBackColor-B=255\n"
      "ForeColor-R=1\nForeColor-G=2\nForeColor-B=259\n");
  EXPECT_EQ(f->inputPanel->GetBackgroundColour(), wxColour(128, 0, 255));
  EXPECT_EQ(f->messageText->GetBackgroundColour(), wxColour(128, 0, 255));
  EXPECT_EQ(f->messageText->GetForegroundColour(), wxColour(1, 2, 3));

  // The face view's clear colour follows the same keys.
  ASSERT_TRUE(f->view->makeCurrent());
  f->view->initGL();
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_NEAR(clear[0], 128 / 255.0, 1e-3);
  EXPECT_NEAR(clear[1], 0.0, 1e-3);
  EXPECT_NEAR(clear[2], 1.0, 1e-3);
}

TEST_F(FrameTest, LayoutPutsViewTopLeftInputRightMessageBelow) {
  Frame* f = start();
  const wxRect view = f->view->GetRect();
  const wxRect input = f->inputPanel->GetRect();
  const wxRect text = f->messageText->GetRect();
  const wxSize panel = f->mainPanel->GetClientSize();

  EXPECT_EQ(view.GetTopLeft(), wxPoint(0, 0));
  EXPECT_EQ(input.y, 0);
  EXPECT_EQ(input.x, view.GetRight() + 1 + 2);  // 2-pixel border right of the view
  EXPECT_EQ(input.GetRight() + 1, panel.x);
  EXPECT_EQ(text.x, 0);
  EXPECT_EQ(text.width, panel.x);
  EXPECT_EQ(text.y, view.GetBottom() + 1);
  EXPECT_EQ(text.GetBottom() + 1, panel.y);
  // The input panel keeps its smallest width for the answer panels, whatever
  // it holds, and the five columns share the rest: the view takes most of the
  // width. Beyond their smallest heights (the tallest answer panel, the
  // message's five lines) the five rows share the height equally: the text
  // takes its five lines and a fifth of the rest, the view the remainder.
  EXPECT_GE(input.width, f->inputPanel->GetMinSize().x);
  EXPECT_GT(f->inputPanel->GetMinSize().x, 0);
  EXPECT_GT(view.width, panel.x * 2 / 5);
  const int rest = panel.y - f->inputPanel->GetMinSize().y - f->messageText->GetMinSize().y;
  EXPECT_GT(rest, 0);
  EXPECT_NEAR(text.height, f->messageText->GetMinSize().y + rest / 5, 2);
  EXPECT_GT(view.height, panel.y * 3 / 5);
  EXPECT_EQ(f->inputPanel->GetChildren().size(), 0u);
}

TEST_F(FrameTest, MenusHoldTheCommandsWithTheirAccelerators) {
  Frame* f = start();
  wxMenuBar* bar = f->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 3u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&File");
  EXPECT_EQ(bar->GetMenuLabel(1), "&Settings");
  EXPECT_EQ(bar->GetMenuLabel(2), "&Help");

  struct Item {
    int id;
    int number;  // the id the event table binds
    const char* label;
    const char* help;
  };
  const Item items[] = {
      {ID_EXPORT_TO_EXCEL, 13, "&Export to Excel\tAlt+E", "Shows your data in excel format."},
      {ID_QUIT, 1, "E&xit\tAlt+X", "Quit this program"},
      {ID_PHYSICIAN_NUMBER, 5, "Physicians &Number\tAlt+N", "Change the entered Physicians number."},
      {ID_CHANGE_NAME, 6, "&Change name\tAlt+C", "Change the entered name for yourself."},
      {ID_BACKGROUND_COLOUR, 3, "&Background color\tAlt+B", "Change background color."},
      {ID_FONT_COLOUR, 4, "&Font color\tAlt+F", "Change font color."},
      {ID_ABOUT, 2, "&About...\tCtrl+A", "Show about dialog."},
  };
  for (const Item& item : items) {
    EXPECT_EQ(item.id, item.number) << item.label;
    wxMenuItem* mi = bar->FindItem(item.id);
    ASSERT_NE(mi, nullptr) << item.label;
    EXPECT_EQ(mi->GetItemLabel(), item.label);
    EXPECT_EQ(mi->GetHelp(), item.help);
  }
  EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 3u);  // export, separator, exit
  EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 5u);
}

TEST_F(FrameTest, AltFReachesTheFontColourCommand) {
  Frame* f = start();
  int asked = 0;
  Frame::ColourChooser saved = Frame::colourChooser;
  static int* counter;
  counter = &asked;
  Frame::colourChooser = [](wxWindow*, const wxString&, wxColour&) {
    ++*counter;
    return false;
  };
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = 'F';
  key.m_altDown = true;
  key.SetEventObject(f);
  f->ProcessWindowEvent(key);
  Frame::colourChooser = saved;
  EXPECT_EQ(asked, 1);
}

TEST_F(FrameTest, ShowMessageAndClearInputPanel) {
  Frame* f = start();
  f->showMessage("Good morning, (PATIENT).");
  EXPECT_EQ(f->messageText->GetValue(), "Good morning, (PATIENT).");
  EXPECT_EQ(f->messageText->GetInsertionPoint(), 0);
  f->showMessage("");
  EXPECT_TRUE(f->messageText->GetValue().empty());

  f->clearInputPanel();  // empty: nothing happens
  new wxPanel(f->inputPanel);
  f->inputSizer->Add(new wxTextCtrl(f->inputPanel, wxID_ANY));
  f->clearInputPanel();
  EXPECT_TRUE(f->inputPanel->GetChildren().empty());
  EXPECT_EQ(f->inputSizer->GetItemCount(), 0u);
}

struct ColourCase {
  int id;
  const char* triple;
};

class ColourWriteBack : public FrameTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourWriteBack, RewritesOnlyTheChosenTriple) {
  const std::string ini =
      "; patient settings\n"
      "[Window]\n"
      "Left=420\n"
      "BackColor-R=10\n"
      "# keep me\n"
      "ForeColor-G=7\n"
      "[MPEG-4]\n"
      "Initial-FDP=other.fdp\n";
  Frame* f = start(ini);
  Frame::ColourChooser saved = Frame::colourChooser;
  Frame::colourChooser = [](wxWindow*, const wxString&, wxColour& c) {
    c = wxColour(12, 34, 56);
    return true;
  };
  wxCommandEvent command(wxEVT_MENU, GetParam().id);
  f->ProcessWindowEvent(command);
  Frame::colourChooser = saved;

  const std::string t = GetParam().triple;
  std::vector<std::string> before, after;
  {
    std::istringstream in(ini);
    for (std::string l; std::getline(in, l);)
      if (l.rfind(t + "-", 0) != 0) before.push_back(l);
  }
  int r = -1, g = -1, b = -1;
  for (const std::string& l : lines("parlex.ini")) {
    if (l == t + "-R=12") r = 12;
    else if (l == t + "-G=34") g = 34;
    else if (l == t + "-B=56") b = 56;
    else after.push_back(l);
  }
  EXPECT_EQ(r, 12);
  EXPECT_EQ(g, 34);
  EXPECT_EQ(b, 56);
  EXPECT_EQ(after, before) << testsupport::readFile(dir_.file("parlex.ini"));

  if (GetParam().id == ID_FONT_COLOUR) {
    EXPECT_EQ(f->messageText->GetForegroundColour(), wxColour(12, 34, 56));
  } else {
    EXPECT_EQ(f->messageText->GetBackgroundColour(), wxColour(12, 34, 56));
    EXPECT_EQ(f->inputPanel->GetBackgroundColour(), wxColour(12, 34, 56));
  }
  // The global configuration keeps what was read at start-up.
  EXPECT_EQ(settings::readInt("Window/" + wxString(t) + "-R", -1), t == "BackColor" ? 10 : -1);
}

INSTANTIATE_TEST_SUITE_P(Commands, ColourWriteBack,
                         ::testing::Values(ColourCase{ID_FONT_COLOUR, "ForeColor"},
                                           ColourCase{ID_BACKGROUND_COLOUR, "BackColor"}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) {
                           return std::string(info.param.triple);
                         });

TEST_F(FrameTest, ColourWriteBackCreatesAMissingFileWithJustThatGroup) {
  Frame* f = start();
  Frame::ColourChooser saved = Frame::colourChooser;
  Frame::colourChooser = [](wxWindow*, const wxString&, wxColour& c) {
    c = wxColour(1, 2, 3);
    return true;
  };
  wxCommandEvent command(wxEVT_MENU, ID_FONT_COLOUR);
  f->ProcessWindowEvent(command);
  Frame::colourChooser = saved;
  EXPECT_EQ(lines("parlex.ini"),
            (std::vector<std::string>{"[Window]", "ForeColor-R=1", "ForeColor-G=2", "ForeColor-B=3"}));
}

// The other settings of a file that the write-back must not lose.
std::string settingsWithManyLines() {
  std::string ini = "[Window]\nLeft=420\nBackColor-R=10\n[MPEG-4]\nInitial-FDP=other.fdp\n";
  for (int i = 0; i < 100; ++i) ini += "; a note the patient keeps, line " + std::to_string(i) + "\n";
  return ini;
}

// The write-back of a user whom the permissions `mode` of the settings file
// `file` bind, in a folder `dir` that anyone may write: it writes nothing.
// Returns what it said.
std::string writeBackRefused(const TempDir& dir, const std::string& file, mode_t mode) {
  EXPECT_EQ(chmod(file.c_str(), mode), 0);
  apptest::openUp(dir.path(), true);
  testing::internal::CaptureStderr();
  {
    apptest::AsUnprivilegedUser user;
    EXPECT_TRUE(user.ok()) << "needs a user whom file permissions bind";
    EXPECT_FALSE(settings::writeColour("ForeColor", wxColour(1, 2, 3)));
  }
  return testing::internal::GetCapturedStderr();
}

TEST(ColourWriteBackFailure, UnreadableSettingsFileIsLeftAloneAndReported) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  const std::string file = dir.file("parlex.ini");
  const std::string ini = settingsWithManyLines();
  testsupport::writeFile(file, ini);
  const std::string errors = writeBackRefused(dir, file, 0202);  // may be written, not read
  EXPECT_EQ(testsupport::readFile(file), ini);
  EXPECT_NE(errors.find("parlex.ini cannot be read"), std::string::npos) << errors;
}

// The settings file is optional: without one every key takes its default and
// nothing is said; one that is there but cannot be read is still reported.
TEST(SettingsFile, MissingFileIsNoErrorUnreadableFileIsReported) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  testing::internal::CaptureStderr();
  settings::installGlobalConfig();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(settings::readInt("Window/Left", 400), 400);

  const std::string file = dir.file("parlex.ini");
  testsupport::writeFile(file, "[Window]\nLeft=10\n");
  ASSERT_EQ(chmod(file.c_str(), 0200), 0);
  apptest::openUp(dir.path());
  testing::internal::CaptureStderr();
  {
    apptest::AsUnprivilegedUser user;
    ASSERT_TRUE(user.ok()) << "needs a user whom file permissions bind";
    settings::installGlobalConfig();
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("parlex.ini"), std::string::npos) << errors;
  EXPECT_EQ(settings::readInt("Window/Left", 400), 400);
  delete wxConfigBase::Set(nullptr);
}

TEST(ColourWriteBackFailure, WriteThatFailsHalfwayKeepsTheFile) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  const std::string ini = settingsWithManyLines();
  ASSERT_GT(ini.size(), 2048u);
  testsupport::writeFile(dir.file("parlex.ini"), ini);
  testing::internal::CaptureStderr();
  {
    // No file of this process may grow beyond 1 KiB: the write fails halfway.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    void (*savedSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = settings::writeColour("BackColor", wxColour(1, 2, 3));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);
    EXPECT_FALSE(written);
  }
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("parlex.ini cannot be written"), std::string::npos) << errors;
  EXPECT_EQ(testsupport::readFile(dir.file("parlex.ini")), ini);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "no temporary file is left";

  // Without the limit the same write goes through and keeps the other lines.
  EXPECT_TRUE(settings::writeColour("BackColor", wxColour(1, 2, 3)));
  const std::string after = testsupport::readFile(dir.file("parlex.ini"));
  EXPECT_NE(after.find("BackColor-R=1\nBackColor-G=2\nBackColor-B=3\n"), std::string::npos) << after;
  EXPECT_NE(after.find("Initial-FDP=other.fdp\n; a note the patient keeps, line 0\n"), std::string::npos) << after;
  EXPECT_NE(after.find("line 99\n"), std::string::npos) << after;
}

// What a person may leave in place of the settings file that is no file: at
// start-up each takes the defaults at once and is named with its reason in
// the log; the write-back leaves it as it is. Nothing waits on a pipe or
// reads a device for ever.
struct NoSettingsFile {
  const char* what;
  void (*make)();
  const char* reason;
};

class SettingsFileThatIsNoFile : public ::testing::TestWithParam<NoSettingsFile> {};

TEST_P(SettingsFileThatIsNoFile, GivesTheDefaultsAtOnceAndIsLeftAsItIs) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  GetParam().make();
  const std::vector<std::string> fifos = {dir.file("parlex.ini")};
  struct stat before {};
  ASSERT_EQ(lstat("parlex.ini", &before), 0);

  std::string errors;
  ASSERT_TRUE(testsupport::returnsInTime(
      [&] {
        testing::internal::CaptureStderr();
        settings::installGlobalConfig();
        errors = testing::internal::GetCapturedStderr();
      },
      fifos));
  EXPECT_NE(errors.find("parlex.ini cannot be read (" + std::string(GetParam().reason) + "); every setting takes its default"),
            std::string::npos)
      << errors;
  EXPECT_EQ(settings::readInt("Window/Left", 400), 400);

  bool written = true;
  ASSERT_TRUE(testsupport::returnsInTime(
      [&] {
        testing::internal::CaptureStderr();
        written = settings::writeColour("ForeColor", wxColour(1, 2, 3));
        errors = testing::internal::GetCapturedStderr();
      },
      fifos));
  EXPECT_FALSE(written);
  EXPECT_NE(errors.find("parlex.ini cannot be read (" + std::string(GetParam().reason) + "); it is left as it is"),
            std::string::npos)
      << errors;
  struct stat after {};
  ASSERT_EQ(lstat("parlex.ini", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "it is still what it was";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
  delete wxConfigBase::Set(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SettingsFileThatIsNoFile,
    ::testing::Values(
        NoSettingsFile{"Folder", [] { std::filesystem::create_directory("parlex.ini"); },
                       "it is a folder, not a regular file"},
        NoSettingsFile{"NamedPipe", [] { ASSERT_EQ(mkfifo("parlex.ini", 0644), 0); },
                       "it is a named pipe (FIFO), not a regular file"},
        NoSettingsFile{"LinkToDevZero", [] { std::filesystem::create_symlink("/dev/zero", "parlex.ini"); },
                       "it is a character device, not a regular file"},
        NoSettingsFile{"LoopOfLinks", [] { std::filesystem::create_symlink("parlex.ini", "parlex.ini"); },
                       "too many levels of symbolic links"}),
    [](const auto& info) { return std::string(info.param.what); });

// A kill at any point of the write-back (here at the first write of the
// process past a number of bytes) leaves the settings file as it was, or
// holding the new colour; what it leaves beside goes with the next write.
TEST(ColourWriteBackKilled, AKillDuringTheWriteKeepsTheFileWholeAndTheNextWriteCleansUp) {
  testsupport::SharedCaseFolder folder("PARLEX_TEST_KILLED_SETTINGS");
  const std::string ini = settingsWithManyLines();
  if (folder.isTestProcess()) testsupport::writeFile("parlex.ini", ini);
  const auto write = [] { settings::writeColour("BackColor", wxColour(1, 2, 3)); };
  for (const std::uint64_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{100}, ini.size() / 2, ini.size()}) {
    SCOPED_TRACE("killed past " + std::to_string(bytes) + " bytes");
    EXPECT_EXIT(testsupport::runKilledAtByte(bytes, write), testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(testsupport::readFile("parlex.ini"), ini);
  }
  EXPECT_EXIT(testsupport::runKilledAtByte(1 << 20, write), testing::KilledBySignal(SIGKILL), "");
  const std::string written = testsupport::readFile("parlex.ini");
  EXPECT_NE(written.find("BackColor-R=1\nBackColor-G=2\nBackColor-B=3\n"), std::string::npos) << written;
  EXPECT_NE(written.find("line 99\n"), std::string::npos) << written;

  EXPECT_TRUE(settings::writeColour("ForeColor", wxColour(4, 5, 6)));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"parlex.ini"});
}

// The write-back keeps what the settings file is: a link stays a link, and
// the file it names takes the colour; the permissions stay; a file that may
// not be written is not replaced either.
TEST(ColourWriteBack, KeepsALinkAndThePermissionsAndLeavesAFileThatMayNotBeWritten) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  std::filesystem::create_directory("kept");
  testsupport::writeFile("kept/parlex.ini", "[Window]\nLeft=420\n");
  ASSERT_EQ(chmod("kept/parlex.ini", 0640), 0);
  std::filesystem::create_symlink("kept/parlex.ini", "parlex.ini");
  EXPECT_TRUE(settings::writeColour("ForeColor", wxColour(1, 2, 3)));
  EXPECT_TRUE(std::filesystem::is_symlink("parlex.ini"));
  EXPECT_EQ(testsupport::readFile("kept/parlex.ini"), "[Window]\nLeft=420\nForeColor-R=1\nForeColor-G=2\nForeColor-B=3\n");
  struct stat st {};
  ASSERT_EQ(stat("kept/parlex.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("kept"), std::filesystem::directory_iterator()), 1);

  std::filesystem::remove("parlex.ini");
  testsupport::writeFile("parlex.ini", "[Window]\nLeft=420\n");
  const std::string errors = writeBackRefused(dir, dir.file("parlex.ini"), 0444);  // may be read, not written
  EXPECT_NE(errors.find("parlex.ini cannot be written"), std::string::npos) << errors;
  EXPECT_EQ(testsupport::readFile("parlex.ini"), "[Window]\nLeft=420\n");
}

TEST_F(FrameTest, CancelledColourDialogChangesNothing) {
  Frame* f = start("[Window]\nForeColor-R=9\n");
  Frame::ColourChooser saved = Frame::colourChooser;
  Frame::colourChooser = [](wxWindow*, const wxString&, wxColour&) { return false; };
  wxCommandEvent command(wxEVT_MENU, ID_BACKGROUND_COLOUR);
  f->ProcessWindowEvent(command);
  Frame::colourChooser = saved;
  EXPECT_EQ(testsupport::readFile(dir_.file("parlex.ini")), "[Window]\nForeColor-R=9\n");
  EXPECT_EQ(f->inputPanel->GetBackgroundColour(), *wxWHITE);
}

}  // namespace
