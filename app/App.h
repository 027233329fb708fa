#pragma once
// The program's entry into the toolkit: error stream into "debug.log",
// the settings file, the main frame, then the conversation.

#include <wx/app.h>

#include <fstream>
#include <streambuf>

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

  // Sends the standard error stream (and the toolkit's log) into `fileName`,
  // truncated. When the file cannot be opened the previous stream stays.
  bool redirectErrorStream(const char* fileName);

  // The text of the fatal-error box.
  static wxString fatalErrorText();

  Frame* frame = nullptr;
  ConversationController* controller = nullptr;

 private:
  std::streambuf* savedErrorBuffer_ = nullptr;
  std::ofstream logStream_;
};

wxDECLARE_APP(App);
