#pragma once
// The program's entry into the toolkit: error stream into "debug.log",
// the settings file, the main frame, then the conversation.

#include "app/ErrorLog.h"

#include <wx/app.h>

class Frame;
class ConversationController;
class wxCmdLineParser;

class App : public wxApp {
 public:
  App();
  ~App() override;

  bool OnInit() override;
  void OnFatalException() override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;

  // Reads the window geometry from the global configuration and creates the
  // main frame there (not yet shown).
  static Frame* createFrame();

  // The text of the fatal-error box.
  static wxString fatalErrorText();

  Frame* frame = nullptr;
  ConversationController* controller = nullptr;

 private:
  // "debug.log" for the whole run: the saved error buffer and the log stream.
  ErrorLog errorLog_;
};

wxDECLARE_APP(App);
