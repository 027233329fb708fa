/*
 * Brings the toolkit up and down around the test run without the app's main loop: SetUp starts it,
 * routes assertions and logs, runs OnInit and makes an event loop active; pumpEvents then drives
 * pending, yielded and idle events by hand through that loop; TearDown drops the loop before the
 * toolkit's clean-up.
 */
#include "support/WxTestEnv.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {
namespace {

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

wxEventLoopBase* g_loop = nullptr;

// A failed toolkit assertion fails the running test instead of opening a dialog.
void assertFailsTest(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
  ADD_FAILURE_AT(file.c_str().AsChar(), line)
      << "toolkit assertion \"" << cond << "\" failed in " << func << "(): " << msg;
}

}  // namespace

void WxTestEnvironment::SetUp() {
  // Overwrite 0 keeps a backend already chosen in the environment.
  setenv("GDK_BACKEND", "x11", 0);
  // Set before wxEntryStart so the toolkit starts with this app.
  wxApp::SetInstance(new TestApp);
  if (!wxEntryStart(argc_, argv_)) {
    std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
    std::abort();
  }
  wxSetAssertHandler(assertFailsTest);
  // The call returns the previous target, which is deleted here.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxLog::SetTimestamp("");
  wxTheApp->CallOnInit();
  // No main loop ever runs, so a loop is made active for YieldFor to use.
  g_loop = wxTheApp->GetTraits()->CreateEventLoop();
  wxEventLoopBase::SetActive(g_loop);
}

void WxTestEnvironment::TearDown() {
  // Windows left over by a test are destroyed by the toolkit's clean-up.
  wxEventLoopBase::SetActive(nullptr);
  // Deactivated above first, so the deleted loop is no longer the active one.
  delete g_loop;
  g_loop = nullptr;
  wxEntryCleanup();
}

bool pumpEvents(int ms, const std::function<bool()>& until) {
  wxStopWatch sw;
  for (;;) {
    if (wxTheApp) {
      wxTheApp->ProcessPendingEvents();
      if (g_loop) g_loop->YieldFor(wxEVT_CATEGORY_ALL);
      wxTheApp->ProcessIdle();
    }
    if (until && until()) return true;
    // until is checked before the time, so a condition met at the deadline still wins; when time
    // runs out, true only without a condition.
    if (sw.Time() >= ms) return !until;
    wxMilliSleep(5);
  }
}

wxWindow* findChild(wxWindow* parent, const char* name) {
  return wxWindow::FindWindowByName(name, parent);
}

}  // namespace testsupport
