#pragma once
// The program's entry into the toolkit: error stream into "debug.log",
// the settings file, the main frame, then the conversation.

#include "app/ErrorLog.h"
#include "platform/FolderLock.h"

#include <wx/app.h>
#include <wx/modalhook.h>

#include <memory>
#include <optional>
#include <vector>

class Frame;
class ConversationController;
class wxCmdLineParser;

class App : public wxApp {
 public:
  App();
  ~App() override;

  bool OnInit() override;
  int OnRun() override;
  void OnFatalException() override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;
  // Notes the main window's first paint: from then on it stands on the screen.
  int FilterEvent(wxEvent& event) override;

  // Reads the window geometry from the global configuration and creates the
  // main frame there (not yet shown).
  static Frame* createFrame();

  // The text of the fatal-error box.
  static wxString fatalErrorText();

  Frame* frame = nullptr;
  ConversationController* controller = nullptr;

  // The window that the program's boxes stand over: the main window while it
  // is shown (null when none is). A box asked for while the window has been
  // shown but not yet put on the screen waits until it is there (a few
  // seconds at most, and not once an end has been asked for), so that it is
  // centred over the window as the window manager has placed it. The
  // fatal-error box has no parent and never waits.
  wxWindow* boxParent();

  // A request to end from outside (SIGTERM, SIGINT, SIGHUP): the program ends
  // as File > Exit ends it, once the event that runs now has been handled
  // (during start-up, once start-up has ended). From then on no dialog waits
  // for an answer.
  void endAsAsked();

 private:
  static void onEndSignal(int signal);
  friend class OpenDialogs;

  // Another copy runs on this working directory: brings its window to the
  // front, or says that it runs here. True when its window came to the front.
  static bool meetRunningCopy();

  // One copy at a time on a working directory: the lock of its "parlex.lock".
  platform::FolderLock folderLock_;
  // Set when this start met a copy that runs: the program's exit code.
  std::optional<int> metRunningCopy_;

  bool topWindowPainted_ = false;
  bool fatal_ = false;
  // An end has been asked for: the program ends once the dialogs open then
  // have closed, start-up has ended and no box waits for the window.
  bool endAsked_ = false;
  // A box waits for the main window to come on the screen.
  bool waitingForWindow_ = false;
  // The modal dialogs open now, innermost last.
  std::unique_ptr<wxModalDialogHook> openDialogs_;
  std::vector<wxDialog*> dialogs_;

  // "debug.log" for the whole run: the saved error buffer and the log stream.
  ErrorLog errorLog_;
};

wxDECLARE_APP(App);
