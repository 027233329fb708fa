// The box of a conversation database that cannot be opened, as the real
// program shows it at start under a window manager: over the main window,
// with the file and the reason, and the same words in debug.log.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kParlex = std::string(PARLEX_BINARY_DIR) + "/app/parlex";

// Every window of the screen below `window` (with a window manager, the
// program's windows stand inside the manager's frames).
void windowsBelow(Display* display, Window window, std::vector<Window>& out) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    out.push_back(children[i]);
    windowsBelow(display, children[i], out);
  }
  if (children) XFree(children);
}

std::vector<Window> allWindows(Display* display) {
  std::vector<Window> windows;
  windowsBelow(display, DefaultRootWindow(display), windows);
  return windows;
}

// The working directory of the process that owns the window ("" when unknown).
std::string ownersFolder(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string folder;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data && count == 1) {
    const unsigned long pid = *reinterpret_cast<const unsigned long*>(data);
    std::error_code error;
    folder = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error).string();
  }
  if (data) XFree(data);
  return folder;
}

struct Placed {
  Window window = 0;
  Window transientFor = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

std::optional<Placed> placed(Display* display, Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
  Placed p;
  p.window = window;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &p.x, &p.y, &child);
  p.width = attributes.width;
  p.height = attributes.height;
  Window parent = 0;
  if (XGetTransientForHint(display, window, &parent)) p.transientFor = parent;
  return p;
}

TEST(DatabaseBox, StandsOverTheMainWindowAndNamesTheFileAndTheReason) {
  testsupport::TempDir dir;
  // The database's name is a loop of links.
  fs::create_symlink("loop", dir.path() / "ParlexDatabase.s3db");
  fs::create_symlink("ParlexDatabase.s3db", dir.path() / "loop");
  const std::string folder = fs::canonical(dir.path()).string();

  int status = -2;
  std::thread program([&] {
    status = testsupport::runProgram({"timeout", "-s", "TERM", "90", kParlex}, dir.file("out.txt"), folder);
  });

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  std::optional<Placed> box;
  std::optional<Placed> frame;
  // The window manager places both windows a while after they are shown; the
  // box is taken where it stands once both are on screen and stay put.
  int still = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until && still < 10) {
    std::optional<Placed> seenBox;
    std::optional<Placed> seenFrame;
    for (Window window : allWindows(display)) {
      if (ownersFolder(display, window) != folder) continue;
      const std::optional<Placed> p = placed(display, window);
      if (!p) continue;
      (p->transientFor ? seenBox : seenFrame) = p;
    }
    const bool same = seenBox && seenFrame && box && frame && seenBox->x == box->x && seenBox->y == box->y &&
                      seenFrame->x == frame->x && seenFrame->y == frame->y && seenFrame->width == frame->width;
    still = same ? still + 1 : 0;
    box = seenBox;
    frame = seenFrame;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (box) XKillClient(display, box->window);  // ends the program
  XSync(display, False);
  XCloseDisplay(display);
  program.join();

  ASSERT_TRUE(box && frame) << "the program showed no box over a window";
  EXPECT_EQ(box->transientFor, frame->window);
  // Centred over the main window, as a box of the window is.
  EXPECT_NEAR(box->centreX(), frame->centreX(), 40) << "box at " << box->x << "," << box->y << " " << box->width << "x"
                                                    << box->height << "; window at " << frame->x << "," << frame->y
                                                    << " " << frame->width << "x" << frame->height;
  EXPECT_NEAR(box->centreY(), frame->centreY(), 80);

  const std::string log = testsupport::readFile(dir.file("debug.log"));
  EXPECT_NE(log.find("The conversation database \"ParlexDatabase.s3db\" in the folder \"" + folder +
                     "\" cannot be opened (the name is a loop of symbolic links). Parlex will close now."),
            std::string::npos)
      << log;
}

}  // namespace
