// The real program started a second time on the working directory of a copy
// that runs: the running copy's window comes to the front, and the second
// start changes nothing (no second window, the log file as it was).

#include "../test_conversation_fixture.h"
#include "platform/XWindowProperty.h"
#include "support/StartedProgram.h"

#include <wx/frame.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::pumpEvents;
using testsupport::readFile;
using testsupport::StartedProgram;
using testsupport::TempDir;

const std::string kParlex = std::string(PARLEX_BINARY_DIR) + "/app/parlex";

// What the window manager says of the windows on the screen.
class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    if (display_) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }

  // The process ids of the windows that the window manager manages.
  std::vector<long> windowProcesses() {
    std::vector<long> pids;
    for (Window window : windowsProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) pids.push_back(pidOf(window));
    return pids;
  }
  bool hasWindowOf(long pid) {
    for (long p : windowProcesses())
      if (p == pid) return true;
    return false;
  }
  // Minimises the windows of the process, as their minimise button does.
  void minimise(long pid) {
    for (Window window : windowsProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST"))
      if (pidOf(window) == pid) XIconifyWindow(display_, window, DefaultScreen(display_));
    XSync(display_, False);
  }
  // Asks the windows of the process to close, as their close button does.
  void close(long pid) {
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    for (Window window : windowsProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) {
      if (pidOf(window) != pid) continue;
      XEvent request{};
      request.xclient.type = ClientMessage;
      request.xclient.window = window;
      request.xclient.message_type = protocols;
      request.xclient.format = 32;
      request.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
      request.xclient.data.l[1] = CurrentTime;
      XSendEvent(display_, window, False, NoEventMask, &request);
    }
    XSync(display_, False);
  }
  // Whether a window of the process is shown (not minimised).
  bool shown(long pid) {
    for (Window window : windowsProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) {
      if (pidOf(window) != pid) continue;
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) return true;
    }
    return false;
  }
  // The process id of the window that has the focus; 0 when none has.
  long activeProcess() {
    const std::vector<Window> active = windowsProperty(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW");
    return active.empty() || active[0] == None ? 0 : pidOf(active[0]);
  }

 private:
  std::vector<Window> windowsProperty(Window window, const char* name) {
    XSync(display_, False);
    return platform::windowProperty32(display_, window, name, XA_WINDOW, 4096);
  }
  long pidOf(Window window) {
    const std::vector<unsigned long> pid = platform::windowProperty32(display_, window, "_NET_WM_PID", XA_CARDINAL, 1);
    return pid.size() == 1 ? static_cast<long>(pid[0]) : 0;
  }

  Display* display_;
};

class SecondCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.open());
    conversationtest::buildSampleDatabase(dir_.path().string());
  }

  // A window of this process takes the focus from the running copy and keeps
  // it for a while (the copy that runs takes the focus once more when its
  // intro ends).
  void focusOwnWindow() {
    other_ = new wxFrame(nullptr, wxID_ANY, "another program", wxPoint(50, 50), wxSize(300, 200));
    other_->Show();
    for (int tries = 0; tries < 10; ++tries) {
      other_->Raise();
      ASSERT_TRUE(pumpEvents(10000, [&] { return desktop_.activeProcess() == getpid(); }))
          << "this test's own window does not get the focus";
      if (!pumpEvents(5000, [&] { return desktop_.activeProcess() != getpid(); })) return;
    }
    FAIL() << "this test's own window does not keep the focus";
  }
  void TearDown() override {
    if (other_) other_->Destroy();
    pumpEvents(50);
  }

  // Starts the second copy and waits for its end; no window of it may appear.
  void startSecondCopy(int expectedExit) {
    StartedProgram second({kParlex}, dir_.path().string(), dir_.file("second.txt"));
    ASSERT_TRUE(second.started());
    bool ownWindow = false;
    const bool ended = second.waitForEnd(30000, [&] {
      pumpEvents(10);
      ownWindow = ownWindow || desktop_.hasWindowOf(second.pid());
    });
    EXPECT_TRUE(ended) << "the second start did not end";
    EXPECT_FALSE(ownWindow) << "the second start opened a window";
    if (ended) {
      EXPECT_EQ(second.exitCode(), expectedExit);
    }
  }

  TempDir dir_;
  Desktop desktop_;
  wxFrame* other_ = nullptr;
};

TEST_F(SecondCopyTest, BringsTheRunningWindowToTheFrontAndChangesNothing) {
  StartedProgram first({kParlex}, dir_.path().string(), dir_.file("first.txt"));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(pumpEvents(60000, [&] { return desktop_.hasWindowOf(first.pid()); })) << "the first copy shows no window";
  // Its start has written its diagnostics (a face that is missing here).
  pumpEvents(60000, [&] { return !readFile(dir_.file("debug.log")).empty(); });
  focusOwnWindow();
  const std::string log = readFile(dir_.file("debug.log"));
  ASSERT_FALSE(log.empty());

  startSecondCopy(0);

  EXPECT_TRUE(pumpEvents(10000, [&] { return desktop_.activeProcess() == first.pid(); }))
      << "the running copy's window did not come to the front";
  EXPECT_TRUE(first.running());
  EXPECT_EQ(readFile(dir_.file("second.txt")), "");
  const std::string logAfter = readFile(dir_.file("debug.log"));
  EXPECT_EQ(logAfter.substr(0, log.size()), log) << "the log of the running copy was emptied";
  int windows = 0;
  for (long pid : desktop_.windowProcesses()) windows += pid == first.pid();
  EXPECT_EQ(windows, 1);

  // A minimised window is shown again.
  desktop_.minimise(first.pid());
  ASSERT_TRUE(pumpEvents(10000, [&] { return !desktop_.shown(first.pid()); })) << "the window is not minimised";
  startSecondCopy(0);
  EXPECT_TRUE(pumpEvents(10000, [&] { return desktop_.shown(first.pid()) && desktop_.activeProcess() == first.pid(); }))
      << "the minimised window of the running copy was not shown again";
  EXPECT_TRUE(first.running());

  // Closed, the copy leaves the working directory free for the next start.
  EXPECT_TRUE(std::filesystem::exists(dir_.file("parlex.lock")));
  desktop_.close(first.pid());
  ASSERT_TRUE(first.waitForEnd(30000, [] { pumpEvents(10); })) << "the first copy does not end when closed";
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("parlex.lock")));
}

TEST_F(SecondCopyTest, SaysThatParlexRunsThereWhenItsWindowCannotBeReached) {
  // The working directory is held by a process that shows no window.
  StartedProgram holder({"/bin/sleep", "60"}, dir_.path().string(), dir_.file("holder.txt"));
  const int lock = open(dir_.file("parlex.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::string pid = std::to_string(holder.pid()) + "\n";
  ASSERT_EQ(write(lock, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
  const std::string database = readFile(dir_.file("ParlexDatabase.s3db"));

  StartedProgram second({kParlex}, dir_.path().string(), dir_.file("second.txt"));
  ASSERT_TRUE(second.started());
  // It says so on its error stream, and in a box that waits for the patient.
  EXPECT_TRUE(pumpEvents(60000, [&] {
    return readFile(dir_.file("second.txt")).find("Parlex is already running in") != std::string::npos;
  })) << readFile(dir_.file("second.txt"));
  EXPECT_NE(readFile(dir_.file("second.txt")).find(dir_.path().string()), std::string::npos);
  EXPECT_TRUE(second.running()) << "the box waits";
  second.stop();
  EXPECT_FALSE(std::filesystem::exists(dir_.file("debug.log")));
  EXPECT_EQ(readFile(dir_.file("ParlexDatabase.s3db")), database);
  EXPECT_EQ(readFile(dir_.file("parlex.lock")), pid);
  close(lock);
}

}  // namespace
