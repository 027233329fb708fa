#include "app/App.h"

#include "app/ConversationController.h"
#include "app/Frame.h"
#include "app/Settings.h"
#include "app/WxText.h"
#include "platform/MessageBox.h"
#include "platform/WindowActivation.h"

#include <wx/cmdline.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/evtloop.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <glib-object.h>
#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>

namespace {

// Where users are asked to report a crash.
const char* const kSupportAddress = "support@parlex.example";

// The lock file of the working directory, held by the copy that runs there.
const char* const kLockFile = "parlex.lock";

// How long a box waits for the main window to come on the screen.
constexpr long kWaitForWindowMs = 5000;

// The requests to end from outside: the desktop logging out or a plain kill,
// a terminal's Ctrl+C, a terminal's hang-up.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

// A launcher may start the program with signals blocked: a request to end
// would then wait, unseen, for as long as the program runs. One that has come
// already is taken as soon as they are unblocked.
void unblockEndSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : kEndSignals) sigaddset(&signals, signal);
  pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

// A modal dialog of the desktop's own (a message box, the colour chooser) is
// answered as its close box answers it; one of the toolkit's own ends its
// modal loop.
void dismiss(wxDialog* dialog) {
  if (dialog->IsModal()) {
    dialog->EndModal(wxID_CANCEL);
    return;
  }
  auto* widget = static_cast<GObject*>(static_cast<void*>(dialog->GetHandle()));
  constexpr int kDeleteEventResponse = -4;  // GTK_RESPONSE_DELETE_EVENT
  if (widget && G_IS_OBJECT(widget) && g_signal_lookup("response", G_OBJECT_TYPE(widget)) != 0)
    g_signal_emit_by_name(widget, "response", kDeleteEventResponse);
}

}  // namespace

// Keeps the application's list of the modal dialogs that are open.
class OpenDialogs : public wxModalDialogHook {
 public:
  explicit OpenDialogs(App& app) : app_(app) {}

 protected:
  int Enter(wxDialog* dialog) override {
    // Once an end has been asked for, no dialog waits for an answer: it is
    // answered at once, as its close box answers it.
    if (app_.endAsked_) return wxID_CANCEL;
    app_.dialogs_.push_back(dialog);
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    auto& dialogs = app_.dialogs_;
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
    // The program ends from the event loop, once the code that showed the
    // dialog has gone on from it.
    if (dialogs.empty() && app_.endAsked_) app_.CallAfter([this] { app_.endAsAsked(); });
  }

 private:
  App& app_;
};

App::App() = default;

App::~App() {
  if (openDialogs_) openDialogs_->Unregister();
}

Frame* App::createFrame() {
  const long left = settings::readInt("Window/Left", 400);
  const long top = settings::readInt("Window/Top", 100);
  long width = settings::readInt("Window/Width", 500);
  long height = settings::readInt("Window/Height", 500);
  // A stored size larger than the screen is the screen's work area: the
  // window would be brought back onto the screen once shown in any case, and
  // the display makes no window of more than 32767 pixels a side (asked for
  // one, the X library ends the program).
  const int display = wxDisplay::GetFromPoint(wxPoint(left, top));
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
  constexpr long kLargestSide = 32767;
  width = std::min(width, area.width > 0 ? long(area.width) : kLargestSide);
  height = std::min(height, area.height > 0 ? long(area.height) : kLargestSide);
  return new Frame(_("Parlex"), wxPoint(left, top), wxSize(width, height), wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN);
}

bool App::meetRunningCopy() {
  // The copy that runs may still be starting: its window comes once its
  // frame is made.
  for (int tries = 0; tries < 50; ++tries) {
    if (platform::bringWindowOfProcessToFront(platform::FolderLock::holderOf(kLockFile))) return true;
    wxMilliSleep(100);
  }
  const std::string message = "Parlex is already running in " + wxGetCwd().utf8_string() + ".";
  platform::messageBox(message, "Parlex", wxOK | wxICON_INFORMATION | wxCENTRE);
  return false;
}

bool App::OnInit() {
  wxHandleFatalExceptions(true);
  platform::setMessageBoxHook([this](const std::string& message, const std::string& caption, long style) {
    return wxMessageBox(toWxString(message), toWxString(caption), style, boxParent());
  });
  // One copy at a time on a working directory, decided before anything here
  // touches its files (the log, the settings, the database). A lock file
  // that cannot be made (a folder that cannot be written) decides nothing.
  if (folderLock_.take(kLockFile) == platform::FolderLock::Result::HeldElsewhere) {
    // This start holds nothing of the working directory's: a request to end
    // ends it at once, while it looks for the running copy's window or says
    // that Parlex runs there.
    unblockEndSignals();
    metRunningCopy_ = meetRunningCopy() ? 0 : 1;
    return true;
  }
  // From here the program holds its files: a request to end from outside
  // ends it in order, with the lock file removed.
  openDialogs_ = std::make_unique<OpenDialogs>(*this);
  openDialogs_->Register();
  for (const int signal : kEndSignals) SetSignalHandler(signal, &App::onEndSignal);
  unblockEndSignals();
  errorLog_.open("debug.log");

  SetVendorName("Velstra");
  SetAppName("Parlex");

  settings::installGlobalConfig();

  frame = createFrame();
  frame->Show(true);
  SetTopWindow(frame);

  return wxApp::OnInit();
}

int App::OnRun() {
  if (metRunningCopy_) return *metRunningCopy_;
  // An end asked for during start-up: start-up has gone on to its end, and
  // the window closes now that the main loop runs.
  if (endAsked_) CallAfter([this] { endAsAsked(); });
  return wxApp::OnRun();
}

bool App::OnCmdLineParsed(wxCmdLineParser&) {
  const wxString fap = settings::readText("MPEG-4/Initial-FAP", "Faps/joy.fap");
  const wxString fdp = settings::readText("MPEG-4/Initial-FDP", "ivola.fdp");
  const wxString fdpPath = settings::readText("MPEG-4/Initial-FDP-Path", "Faces/ivola/");
  frame->setInitialFap(fap.utf8_string());
  frame->setInitialFdp(fdp.utf8_string(), fdpPath.utf8_string());
  controller = new ConversationController(frame);
  if (controller->connection) frame->playVideo("Ivola Intro.avi");
  return true;
}

int App::FilterEvent(wxEvent& event) {
  if (!topWindowPainted_ && event.GetEventType() == wxEVT_PAINT) {
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (window && GetTopWindow() && wxGetTopLevelParent(window) == GetTopWindow()) topWindowPainted_ = true;
  }
  return wxApp::FilterEvent(event);
}

wxWindow* App::boxParent() {
  // No events are run while the process is about to end on a fatal exception;
  // once an end has been asked for, the box is answered at once.
  if (fatal_ || endAsked_) return nullptr;
  wxWindow* parent = GetTopWindow();
  if (!parent || !parent->IsShown() || parent->IsBeingDeleted()) return nullptr;
  if (topWindowPainted_) return parent;
  // Shown, but the window manager has not yet placed it: a box now would be
  // centred over a window of no size at its corner. The events are run until
  // the window is painted; before the main loop runs, in a loop of their own.
  std::unique_ptr<wxGUIEventLoop> ownLoop;
  std::unique_ptr<wxEventLoopActivator> activate;
  if (!wxEventLoopBase::GetActive()) {
    ownLoop = std::make_unique<wxGUIEventLoop>();
    activate = std::make_unique<wxEventLoopActivator>(ownLoop.get());
  }
  // An end asked for meanwhile ends the wait; the window is not closed under
  // the code that asked for the box, which goes on once the box is answered.
  const wxStopWatch waited;
  waitingForWindow_ = true;
  while (!topWindowPainted_ && !endAsked_ && waited.Time() < kWaitForWindowMs) {
    wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
    if (!topWindowPainted_ && !endAsked_) wxMilliSleep(10);
  }
  waitingForWindow_ = false;
  if (endAsked_) {
    CallAfter([this] { endAsAsked(); });
    return nullptr;
  }
  return GetTopWindow() == parent && !parent->IsBeingDeleted() ? parent : nullptr;
}

void App::onEndSignal(int signal) {
  std::cerr << "Ending on signal " << signal << " (" << strsignal(signal) << ")" << std::endl;
  if (auto* app = dynamic_cast<App*>(wxTheApp)) app->endAsAsked();
}

void App::endAsAsked() {
  endAsked_ = true;
  // What showed a dialog goes on when it is answered; the window closes after that.
  if (!dialogs_.empty()) {
    for (wxDialog* dialog : std::vector<wxDialog*>(dialogs_)) dismiss(dialog);
    return;
  }
  // Start-up, or the code that waits for the window before its box, goes on
  // to its end first (its boxes answered at once), with its window whole;
  // the window closes from the main loop after that.
  if (!IsMainLoopRunning() || waitingForWindow_) return;
  wxWindow* const top = GetTopWindow();
  if (top && !top->IsBeingDeleted()) {
    top->Close(true);
    // The window goes when the program is next idle; nothing else may come
    // to make it so.
    WakeUpIdle();
  } else if (!top) {
    ExitMainLoop();
  }
}

wxString App::fatalErrorText() {
  wxString text;
  text << "Parlex did something wrong and is about to shut itself down!\n"
       << "Please report this problem to " << kSupportAddress << " if you think it is a bug.\n"
       << "\n"
       << "Thank you for your patience and cooperation.\n"
       << "-Parlex Team-";
  return text;
}

void App::OnFatalException() {
  fatal_ = true;
  platform::messageBox(fatalErrorText().utf8_string(), "Fatal Parlex Error", wxOK | wxICON_ERROR | wxCENTRE);
}
