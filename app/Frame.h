#pragma once
// The program's only window: menus, the face view, the message text and the
// input panel that the answer panels fill.

#include <wx/frame.h>

#include <string>

class wxPanel;
class wxBoxSizer;
class wxGridBagSizer;
class wxTextCtrl;
class wxMediaCtrl;
class wxColour;
class wxCommandEvent;
class View;
class ConversationController;
class QueryResult;
class WaitTimer;

// Menu and button ids; the answer panels create their buttons with these ids.
enum FrameId {
  ID_QUIT = 1,
  ID_ABOUT = 2,
  ID_BACKGROUND_COLOUR = 3,
  ID_FONT_COLOUR = 4,
  ID_PHYSICIAN_NUMBER = 5,
  ID_CHANGE_NAME = 6,
  ID_SUBMIT_CHOICE = 7,
  ID_CONTINUE = 8,
  ID_SUBMIT_GLUCOSE = 9,
  ID_SUBMIT_PEDOMETER = 10,
  ID_SUBMIT_PHYSICIAN_NUMBER = 11,
  ID_SUBMIT_NAME = 12,
  ID_EXPORT_TO_EXCEL = 13,
};

class Frame : public wxFrame {
 public:
  Frame(const wxString& title, const wxPoint& pos, const wxSize& size,
        long style = wxDEFAULT_FRAME_STYLE);
  ~Frame() override;

  // Face files for the view's next face load; nothing is loaded here.
  void setInitialFap(const std::string& fapFile);
  void setInitialFdp(const std::string& fdpFile, const std::string& fdpPath);

  void clearInputPanel();
  void showMessage(const std::string& text);
  // Speech hook: receives the substituted script of the message being shown.
  void speakScript(const std::string& script);

  // Gives every text of the window (the message, the answer panel's questions
  // and choice labels) the window's colours: the background of the input
  // panel and the font colour of the message text.
  void colourTexts();

  // Answer panels (each clears the input panel first).
  void showContinueButton();
  void showChoices(const QueryResult& messages);
  void showNameInput();
  void showPhysicianNumberInput();
  void showPedometerInput();
  void showGlucoseInput(const QueryResult& messages);

  // Video sequence.
  void playVideo(const std::string& file);
  void onIntroVideoFinished();
  void onEndVideoFinished();

  // Command handlers.
  void onQuit(wxCommandEvent& event);
  void onAbout(wxCommandEvent& event);
  void onBackgroundColour(wxCommandEvent& event);
  void onFontColour(wxCommandEvent& event);
  void onChangePhysicianNumber(wxCommandEvent& event);
  void onChangeName(wxCommandEvent& event);
  void onExportToExcel(wxCommandEvent& event);
  void onSubmitChoice(wxCommandEvent& event);
  void onContinue(wxCommandEvent& event);
  void onSubmitGlucose(wxCommandEvent& event);
  void onSubmitPedometer(wxCommandEvent& event);
  void onSubmitPhysicianNumber(wxCommandEvent& event);
  void onSubmitName(wxCommandEvent& event);

  // The smallest size is measured once the window has shown its first frame;
  // until then it is an estimate.
  bool smallestSizeMeasured() const { return measuringPanel_ == nullptr; }

  // Hook for the colour commands: shows `colour` (the colour in use) under
  // `title` and returns true with `colour` set to the chosen one when the user
  // confirms a colour. Defaults to the toolkit's colour dialog; tests replace it.
  using ColourChooser = bool (*)(wxWindow* parent, const wxString& title, wxColour& colour);
  static ColourChooser colourChooser;

  View* view = nullptr;
  wxPanel* inputPanel = nullptr;
  wxPanel* mainPanel = nullptr;
  wxBoxSizer* inputSizer = nullptr;
  wxTextCtrl* messageText = nullptr;
  ConversationController* controller = nullptr;
  wxMediaCtrl* mediaCtrl = nullptr;
  bool conversationEnded = false;
  bool menusEnabled = false;
  bool changingPhysicianNumber = false;
  bool changingName = false;

  // The timer of the running video sequence; stopped with the frame.
  WaitTimer* waitTimer = nullptr;

 private:
  friend class WaitTimer;

  void onCharHook(wxKeyEvent& event);
  // A close while a task of the face runs further up the stack (a script
  // processor's program, a playback, which handle events while they run)
  // ends that task and closes the window once it has returned: the window
  // must not go under it.
  void onClose(wxCloseEvent& event);
  void onIdle(wxIdleEvent& event);
  bool closeAfterTask_ = false;
  // The window's smallest size, from the sizes of the answer panels' controls
  // on the measuring panel; the window is kept at least that large.
  void setSmallestSize();
  // The smallest size within the screen's work area, with as many lines of
  // the message as it has room for.
  void fitSmallestSize();
  // The screen's work area (without panels and docks) that the window is on.
  wxRect workArea() const;
  void keepSmallestSize();
  void onSizeKeepSmallest(wxSizeEvent& event);
  void onFirstPaint(wxPaintEvent& event);
  wxWindow* measuringPanel_ = nullptr;
  wxSize smallestClientSize_;
  // The window's frame, title and menu bar around the client area, as the
  // smallest size was last fitted with them.
  wxSize framing_;
  // The width that the window was asked to open with.
  int openingWidth_ = 0;
  // Stops and releases the video sequence's timer (called by the destructor).
  void stopVideoSequence();
  // Ends the running video sequence: stops its timer and destroys its video
  // control, if there is one.
  void endVideoSequence();
  // Keeps the video control over the whole main panel at every size it takes.
  void onMainPanelSizeDuringVideo(wxSizeEvent& event);

  // The window is drawn once more after the first frame that shows a new
  // message or panel. A control that appears under the pointer changes the
  // pointer's cursor (a text input its I-beam) just after GTK has drawn that
  // frame, and a compositing window manager (metacity) then leaves that frame
  // off the screen: the screen kept the previous message and panel until the
  // next redraw. The redraw comes after the cursor change and reaches the screen.
  void redrawOnceShown();
  void onPaintAfterChange(wxPaintEvent& event);
  bool redrawAfterPaint_ = false;
  bool paintWatched_ = false;

  wxDECLARE_EVENT_TABLE();
  wxDECLARE_CLASS(Frame);
};
