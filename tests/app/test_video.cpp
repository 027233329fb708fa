// The video sequences before and after the conversation: timing, the face view
// hidden while a clip plays, and what follows each sequence.

#include "app/View.h"
#include "app/WaitTimer.h"
#include "test_conversation_fixture.h"

#include <wx/mediactrl.h>
#include <wx/stopwatch.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

namespace conversationtest {
namespace {

class VideoTest : public ConversationTest {
 protected:
  void makeClips() {
    const std::string command =
        "'" + (testsupport::sourceDir() / "scripts" / "make-videos").string() + "' '" + dir_.path().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(dir_.path() / "Ivola Intro.avi"));
    ASSERT_TRUE(std::filesystem::exists(dir_.path() / "Ivola End.avi"));
  }

  // Plays the clip and pumps until its sequence is over; returns the time
  // taken in milliseconds, checking the sequence on the way.
  long runSequence(const std::string& file) {
    wxStopWatch clock;
    frame_->playVideo(file);
    EXPECT_FALSE(frame_->view->IsShown());
    EXPECT_NE(frame_->mediaCtrl, nullptr);
    if (frame_->mediaCtrl) {
      EXPECT_EQ(frame_->mediaCtrl->GetName(), "mediaCtrl");
      EXPECT_EQ(frame_->mediaCtrl->GetParent(), frame_->mainPanel);
      EXPECT_EQ(frame_->mediaCtrl->GetPosition(), wxPoint(0, 0));
      EXPECT_EQ(frame_->mediaCtrl->GetSize(), frame_->mainPanel->GetSize());
    }
    // The name and physician-number commands do nothing while a clip plays.
    menu(ID_CHANGE_NAME);
    menu(ID_PHYSICIAN_NUMBER);
    EXPECT_FALSE(frame_->changingName);
    EXPECT_FALSE(frame_->changingPhysicianNumber);

    // Timers fire late on a loaded machine, never early: the upper bounds
    // allow two seconds more (a quiet machine is some 50 ms late), enough
    // still to tell the 300 ms of the first phase from the 3300 of the second.
    EXPECT_TRUE(
        testsupport::pumpEvents(300 + kLateMs, [&] { return frame_->waitTimer && frame_->waitTimer->phase() == 1; }));
    const long started = clock.Time();
    EXPECT_GE(started, 280);
    EXPECT_LE(started, 300 + kLateMs);
    EXPECT_FALSE(frame_->view->IsShown());
    EXPECT_TRUE(testsupport::pumpEvents(3300 + kLateMs, [&] { return frame_->mediaCtrl == nullptr; }));
    return clock.Time();
  }

  // The intro clip as it is in the working directory cannot be shown: the
  // sequence keeps its timing, shows no box and the conversation starts; the
  // log has a line that begins with `said` and goes on with a reason, if
  // `said` asks for one (ends in ": "). Returns the log.
  std::string expectLoggedAndGoesOn(const std::string& said, const std::string& clip = "Ivola Intro.avi") {
    testsupport::MessageBoxRecorder boxes;
    ErrorCapture errors;
    const long took = runSequence(clip);
    EXPECT_GE(took, 3550);
    EXPECT_LE(took, 3600 + kLateMs);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_TRUE(frame_->view->IsShown());
    EXPECT_NE(input("NAME_INPUT"), nullptr) << "the conversation starts";
    const std::string log = errors.text();
    const std::size_t at = log.find(said);
    EXPECT_NE(at, std::string::npos) << log;
    if (at == std::string::npos) return log;
    const std::size_t end = log.find('\n', at);
    EXPECT_NE(end, std::string::npos) << log;
    if (said.size() > 2 && said.compare(said.size() - 2, 2, ": ") == 0) {
      EXPECT_GT(end, at + said.size()) << "no reason: " << log;
    }
    return log;
  }

  static constexpr int kLateMs = 2000;
};

TEST_F(VideoTest, IntroPlaysWithTheViewHiddenThenTheConversationStarts) {
  makeClips();
  ErrorCapture errors;
  const long took = runSequence("Ivola Intro.avi");
  EXPECT_EQ(errors.text(), "") << "a clip that plays is not logged";
  EXPECT_GE(took, 3550);
  EXPECT_LE(took, 3600 + kLateMs);
  EXPECT_TRUE(frame_->view->IsShown());
  EXPECT_TRUE(frame_->menusEnabled);
  EXPECT_EQ(frame_->waitTimer, nullptr);
  EXPECT_EQ(testsupport::findChild(frame_->mainPanel, "mediaCtrl"), nullptr);
  // The sample database starts with the first-run name question.
  EXPECT_EQ(currentGroup(), 21);
  EXPECT_NE(input("NAME_INPUT"), nullptr);
}

TEST_F(VideoTest, ClipIsPlayingDuringItsSecondPhase) {
  makeClips();
  frame_->playVideo("Ivola Intro.avi");
  ASSERT_NE(frame_->mediaCtrl, nullptr);
  EXPECT_TRUE(testsupport::pumpEvents(10000, [&] {
    return frame_->mediaCtrl && frame_->mediaCtrl->GetState() == wxMEDIASTATE_PLAYING;
  }));
}

// A clip that cannot be shown: the sequence keeps its timing, shows no box
// and the conversation starts; the log says which clip and why.
TEST_F(VideoTest, MissingClipKeepsTheTimingAndShowsNoBox) {
  expectLoggedAndGoesOn("Video \"Ivola Intro.avi\" not found\n");
}

TEST_F(VideoTest, ClipThatCannotBeLoadedKeepsTheTimingAndShowsNoBox) {
  testsupport::writeFile(dir_.file("Ivola Intro.avi"), "RIFF but no video at all");
  expectLoggedAndGoesOn("Video \"Ivola Intro.avi\" cannot be played: ");
}

TEST_F(VideoTest, ClipOfRandomBytesIsLoggedWithWhyItCannotPlay) {
  std::string noise(4096, '\0');
  unsigned state = 12345;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 16);
  }
  testsupport::writeFile(dir_.file("Ivola Intro.avi"), noise);
  expectLoggedAndGoesOn("Video \"Ivola Intro.avi\" cannot be played: ");
}

// What a person may leave in place of a clip that is no file: each is named
// with its reason, nothing waits on a pipe or reads a device for ever, and
// the sequence keeps its timing.
struct NoClip {
  const char* what;
  void (*make)(const std::string& path);
  const char* reason;
};

const NoClip kNoClips[] = {
    {"Folder", [](const std::string& path) { std::filesystem::create_directory(path); },
     "it is a folder, not a regular file"},
    {"NamedPipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
     "it is a named pipe (FIFO), not a regular file"},
    {"LinkToDevZero", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
     "it is a character device, not a regular file"},
    {"LoopOfLinks", [](const std::string& path) { std::filesystem::create_symlink(path, path); },
     "too many levels of symbolic links"},
};

class ClipThatIsNoFile : public VideoTest,
                         public ::testing::WithParamInterface<std::tuple<const char*, NoClip>> {};

TEST_P(ClipThatIsNoFile, IsNamedWithItsReasonAndTheSequenceKeepsItsTiming) {
  const std::string clip = std::get<0>(GetParam());
  const NoClip& kind = std::get<1>(GetParam());
  kind.make(dir_.file(clip));
  const std::string log =
      expectLoggedAndGoesOn("Video \"" + clip + "\" cannot be played: " + kind.reason + "\n", clip);
  EXPECT_EQ(log.find("not found"), std::string::npos) << log;
  EXPECT_EQ(log.find("does not play"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Clips, ClipThatIsNoFile,
                         ::testing::Combine(::testing::Values("Ivola Intro.avi", "Ivola End.avi"),
                                            ::testing::ValuesIn(kNoClips)),
                         [](const auto& info) {
                           const std::string clip = std::get<0>(info.param);
                           return clip.substr(6, clip.size() - 10) + std::get<1>(info.param).what;
                         });

TEST_F(VideoTest, EndSequenceClearsTheWindowAndKeepsTheViewHidden) {
  makeClips();
  setState(1, 0, 27);
  controller_->start();
  click(ID_CONTINUE);
  ASSERT_TRUE(frame_->conversationEnded);
  ASSERT_NE(frame_->mediaCtrl, nullptr);
  EXPECT_FALSE(frame_->view->IsShown());
  EXPECT_FALSE(message().empty());
  EXPECT_TRUE(testsupport::pumpEvents(3600 + kLateMs, [&] { return frame_->mediaCtrl == nullptr; }));
  EXPECT_FALSE(frame_->view->IsShown());
  EXPECT_TRUE(message().empty());
  EXPECT_TRUE(inputNames().empty());
  EXPECT_TRUE(frame_->menusEnabled);
  // The name command works again.
  menu(ID_CHANGE_NAME);
  EXPECT_TRUE(frame_->changingName);
  EXPECT_NE(input("NAME_INPUT"), nullptr);
}

TEST_F(VideoTest, ResumedAtTheEndTheMenusStayOffUntilTheEndVideoIsOver) {
  setState(1, 0, 29);  // a message of the end group
  frame_->onIntroVideoFinished();
  ASSERT_TRUE(frame_->conversationEnded);
  ASSERT_NE(frame_->mediaCtrl, nullptr) << "the end video plays";
  EXPECT_FALSE(frame_->menusEnabled);
  menu(ID_CHANGE_NAME);
  menu(ID_PHYSICIAN_NUMBER);
  EXPECT_FALSE(frame_->changingName);
  EXPECT_FALSE(frame_->changingPhysicianNumber);

  // A change panel that the end of the video clears away takes its flag with it.
  frame_->menusEnabled = true;
  menu(ID_CHANGE_NAME);
  ASSERT_TRUE(frame_->changingName);
  frame_->onEndVideoFinished();
  EXPECT_TRUE(inputNames().empty());
  EXPECT_FALSE(frame_->changingName);
  EXPECT_TRUE(frame_->menusEnabled);
  EXPECT_EQ(frame_->waitTimer, nullptr);

  // Both commands work for the rest of the run.
  menu(ID_PHYSICIAN_NUMBER);
  EXPECT_TRUE(frame_->changingPhysicianNumber);
  EXPECT_NE(input("PHYSICIANS_INPUT"), nullptr);
  answer("PHYSICIANS_INPUT", "555-0142", ID_SUBMIT_PHYSICIAN_NUMBER);
  EXPECT_FALSE(frame_->changingPhysicianNumber);
  menu(ID_CHANGE_NAME);
  EXPECT_TRUE(frame_->changingName);
  EXPECT_NE(input("NAME_INPUT"), nullptr);
}

TEST_F(VideoTest, ClipCoversTheMainPanelHoweverLateTheFrameGetsItsSize) {
  makeClips();
  // As at start-up: the clip starts right after the frame is shown, before a
  // window manager has given the frame its size.
  auto* frame = new Frame("Parlex", wxPoint(20, 20), wxSize(500, 500));
  frame->Show();
  frame->playVideo("Ivola Intro.avi");
  ASSERT_NE(frame->mediaCtrl, nullptr);
  const auto covers = [frame] {
    return frame->mediaCtrl && frame->mainPanel->GetClientSize().x > 100 &&
           frame->mediaCtrl->GetRect() == wxRect(wxPoint(0, 0), frame->mainPanel->GetClientSize());
  };
  EXPECT_TRUE(testsupport::pumpEvents(3000, [&] {
    return frame->mainPanel->GetSize() == frame->GetClientSize() && covers();
  })) << "clip " << frame->mediaCtrl->GetRect().GetSize().x << "x" << frame->mediaCtrl->GetRect().GetSize().y
      << " on a main panel of " << frame->mainPanel->GetClientSize().x << "x" << frame->mainPanel->GetClientSize().y;
  // Resized while the clip plays, it still covers the panel.
  frame->SetSize(700, 560);
  EXPECT_TRUE(testsupport::pumpEvents(3000, [&] { return frame->mainPanel->GetSize().x > 600 && covers(); }));
  frame->Destroy();
  testsupport::pumpEvents(50);
}

TEST(VideoSequence, FrameClosedDuringTheSequenceStopsItsTimer) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  for (int closeAfter : {50, 600}) {
    auto* frame = new Frame("Parlex", wxPoint(0, 0), wxSize(400, 300));
    frame->Show();
    frame->playVideo("Ivola Intro.avi");
    testsupport::pumpEvents(closeAfter);
    frame->Destroy();
    // Nothing may reach the destroyed frame any more.
    testsupport::pumpEvents(4000);
  }
}

}  // namespace
}  // namespace conversationtest
