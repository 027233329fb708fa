#include "app/Frame.h"

#include "app/Icon.h"
#include "app/PanelSupport.h"
#include "app/Settings.h"
#include "app/View.h"
#include "app/WxText.h"
#include "platform/MessageBox.h"

#include <wx/aboutdlg.h>
#include <wx/colordlg.h>
#include <wx/display.h>
#include <wx/font.h>
#include <wx/gbsizer.h>
#include <wx/intl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textwrapper.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <iostream>
#include <memory>

wxIMPLEMENT_CLASS(Frame, wxFrame);

// clang-format off
wxBEGIN_EVENT_TABLE(Frame, wxFrame)
  EVT_MENU(ID_QUIT, Frame::onQuit)
  EVT_MENU(ID_ABOUT, Frame::onAbout)
  EVT_MENU(ID_BACKGROUND_COLOUR, Frame::onBackgroundColour)
  EVT_MENU(ID_FONT_COLOUR, Frame::onFontColour)
  EVT_MENU(ID_PHYSICIAN_NUMBER, Frame::onChangePhysicianNumber)
  EVT_MENU(ID_CHANGE_NAME, Frame::onChangeName)
  EVT_MENU(ID_EXPORT_TO_EXCEL, Frame::onExportToExcel)
  EVT_BUTTON(ID_SUBMIT_CHOICE, Frame::onSubmitChoice)
  EVT_BUTTON(ID_CONTINUE, Frame::onContinue)
  EVT_BUTTON(ID_SUBMIT_GLUCOSE, Frame::onSubmitGlucose)
  EVT_BUTTON(ID_SUBMIT_PEDOMETER, Frame::onSubmitPedometer)
  EVT_BUTTON(ID_SUBMIT_PHYSICIAN_NUMBER, Frame::onSubmitPhysicianNumber)
  EVT_BUTTON(ID_SUBMIT_NAME, Frame::onSubmitName)
  EVT_CHAR_HOOK(Frame::onCharHook)
  EVT_CLOSE(Frame::onClose)
  EVT_IDLE(Frame::onIdle)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// The message text shows whole what the default window shows at normal text
// size, five lines of some forty characters: as many characters as this, in
// as many more lines as larger text needs at the width the window opens with.
constexpr int kMessageLines = 5;
constexpr int kMessageColumns = 38;
// The message text's frame, inner margins and scroll bar beside its lines.
constexpr int kMessageChrome = 24;
// The message text's frame around its lines.
constexpr int kMessageFrame = 4;
// The face view at the window's smallest size, and the border on its right.
const wxSize kSmallestFace(120, 120);
constexpr int kFaceBorder = 2;
// The columns and rows of the layout that the face view and the input panel span.
constexpr int kFaceColumns = 4;
constexpr int kFaceRows = 4;

// `size` grown to a multiple of `columns` in width and of `rows` in height: the
// layout shares an item's smallest size out evenly over the cells it spans.
wxSize roundUp(const wxSize& size, int columns, int rows) {
  return wxSize((size.x + columns - 1) / columns * columns, (size.y + rows - 1) / rows * rows);
}

// The width of the licence's lines in the about box, in pixels of the
// window's font.
constexpr int kLicenceWidth = 420;

// `text` broken into lines at words, none wider than `width` in the font of `window`.
wxString wrapped(wxWindow* window, const wxString& text, int width) {
  class Lines : public wxTextWrapper {
   public:
    wxString text;

   protected:
    void OnOutputLine(const wxString& line) override { text += line; }
    void OnNewLine() override { text += '\n'; }
  } lines;
  lines.Wrap(window, text, width);
  return lines.text;
}

bool dialogColourChooser(wxWindow* parent, const wxString& title, wxColour& colour) {
  wxColourData data;
  data.SetColour(colour);
  wxColourDialog dialog(parent, &data);
  dialog.SetTitle(title);
  if (dialog.ShowModal() != wxID_OK) return false;
  colour = dialog.GetColourData().GetColour();
  return true;
}

// A text shown keeps the colours it was written in (GTK stores them with the
// text): it is given the new ones as well.
void colourText(wxTextCtrl* text, const wxColour& fore, const wxColour& back) {
  text->SetBackgroundColour(back);
  text->SetForegroundColour(fore);
  text->SetStyle(0, text->GetLastPosition(), wxTextAttr(fore, back));
}

}  // namespace

Frame::ColourChooser Frame::colourChooser = dialogColourChooser;

Frame::Frame(const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style, "frame"), openingWidth_(size.x) {
  const wxColour back = settings::backgroundColour();
  const wxColour fore = settings::foregroundColour();

  // Menus. GTK has no tear-off menus worth having, so none is asked for.
  auto* fileMenu = new wxMenu;
  fileMenu->Append(ID_EXPORT_TO_EXCEL, _("&Export to Excel\tAlt+E"), _("Shows your data in excel format."));
  fileMenu->AppendSeparator();
  fileMenu->Append(ID_QUIT, _("E&xit\tAlt+X"), _("Quit this program"));

  auto* settingsMenu = new wxMenu;
  settingsMenu->Append(ID_PHYSICIAN_NUMBER, _("Physicians &Number\tAlt+N"),
                       _("Change the entered Physicians number."));
  settingsMenu->Append(ID_CHANGE_NAME, _("&Change name\tAlt+C"), _("Change the entered name for yourself."));
  settingsMenu->AppendSeparator();
  settingsMenu->Append(ID_BACKGROUND_COLOUR, _("&Background color\tAlt+B"), _("Change background color."));
  settingsMenu->Append(ID_FONT_COLOUR, _("&Font color\tAlt+F"), _("Change font color."));

  auto* helpMenu = new wxMenu;
  helpMenu->Append(ID_ABOUT, _("&About...\tCtrl+A"), _("Show about dialog."));

  auto* menuBar = new wxMenuBar;
  menuBar->Append(fileMenu, _("&File"));
  menuBar->Append(settingsMenu, _("&Settings"));
  menuBar->Append(helpMenu, _("&Help"));
  SetMenuBar(menuBar);
  SetIcons(programIcons());

  mainPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");

  auto* grid = new wxGridBagSizer(0, 0);

  try {
    view = new View(mainPanel, this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "FaceView");
    grid->Add(view, wxGBPosition(0, 0), wxGBSpan(4, 4), wxEXPAND | wxRIGHT, 2);
  } catch (const std::exception&) {
    view = nullptr;
  } catch (...) {
    view = nullptr;
  }
  if (!view) {
    platform::messageBox("Unable to create OpenGL window, you might have a problem with your video card drivers",
                         "Exception", wxOK | wxCENTRE);
    Close(true);
  }

  // Wrapped at words, and inside a word only where it is longer than a line
  // (a long name), so that no text runs past the edge.
  messageText = new wxTextCtrl(mainPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_BESTWRAP, wxDefaultValidator, "text");
  messageText->SetEditable(false);
  messageText->SetBackgroundColour(back);
  messageText->SetForegroundColour(fore);
  messageText->SetFont(panels::fixedPitchFont(15));
  grid->Add(messageText, wxGBPosition(4, 0), wxGBSpan(1, 5), wxEXPAND, 0);

  inputPanel = new wxPanel(mainPanel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  inputPanel->SetBackgroundColour(back);
  // The answer panels' controls are made with their font.
  inputPanel->SetFont(panels::panelFont());
  grid->Add(inputPanel, wxGBPosition(0, 4), wxGBSpan(4, 1), wxEXPAND, 0);

  // The sizer knows its five rows and columns only once the cells are placed.
  for (int i = 0; i < 5; ++i) {
    grid->AddGrowableCol(i, 1);
    grid->AddGrowableRow(i, 1);
  }

  inputSizer = new wxBoxSizer(wxVERTICAL);
  inputPanel->SetSizer(inputSizer);
  mainPanel->SetSizer(grid);
  mainPanel->SetAutoLayout(true);

  // The smallest size at which every answer panel's controls are whole: the
  // face at its smallest beside the input panel, the message below them. A
  // size asked for below it gives that size. Measured again once the window
  // has shown its first frame, when the panels' controls have their sizes.
  if (view) view->SetMinSize(roundUp(kSmallestFace + wxSize(kFaceBorder, 0), kFaceColumns, kFaceRows) -
                             wxSize(kFaceBorder, 0));
  measuringPanel_ = panels::makeMeasuringPanel(mainPanel);
  setSmallestSize();
  const wxSize least = GetMinSize();
  if (size.x < least.x || size.y < least.y) SetSize(wxSize(std::max(size.x, least.x), std::max(size.y, least.y)));
  Bind(wxEVT_SIZE, &Frame::onSizeKeepSmallest, this);
  mainPanel->Bind(wxEVT_PAINT, &Frame::onFirstPaint, this);
}

wxRect Frame::workArea() const {
  const int display = wxDisplay::GetFromWindow(this);
  return wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
}

void Frame::setSmallestSize() {
  inputPanel->SetMinSize(roundUp(panels::smallestPanelSize(measuringPanel_), 1, kFaceRows));
  fitSmallestSize();
}

void Frame::fitSmallestSize() {
  const wxSize panel = inputPanel->GetMinSize();
  const wxSize face = view ? view->GetMinSize() + wxSize(kFaceBorder, 0) : wxSize(0, 0);
  const int top = std::max(face.y, panel.y);
  // The client area that the screen's work area has room for inside the
  // window's frame, title and menu bar.
  const wxRect area = workArea();
  framing_ = GetSize() - GetClientSize();
  const wxSize room = area.IsEmpty() ? wxSize(INT_MAX, INT_MAX) : area.GetSize() - framing_;
  // Every message of the conversation shows whole at the default size, in
  // five lines, and with larger text at the size the window opens with, in
  // more (once the window is on the screen). Where the screen has no room for
  // five (large text), the message shows fewer, down to one, and scrolls: the
  // window's smallest size stays within the screen, and the answer panels
  // whole.
  const int line = std::max(messageText->GetCharHeight(), 1);
  const int columns = std::max(1, (std::max(openingWidth_, face.x + panel.x) - kMessageChrome) /
                                      std::max(messageText->GetCharWidth(), 1));
  const int wanted = std::max(kMessageLines, (kMessageLines * kMessageColumns + columns - 1) / columns);
  const int roomLines = (room.y - top - kMessageFrame) / line;
  // Lines beyond the five leave a line of the screen to spare: the window's
  // frame and title may come out larger than the toolkit knew, and the
  // smallest size that they set is not taken back.
  const int lines = roomLines < kMessageLines ? std::max(roomLines, 1)
                    : IsShown()               ? std::clamp(roomLines - 1, kMessageLines, wanted)
                                              : kMessageLines;
  if (messageText->GetMinSize().y != lines * line + kMessageFrame) {
    messageText->SetMinSize(wxSize(-1, lines * line + kMessageFrame));
    mainPanel->Layout();
  }
  smallestClientSize_ = wxSize(face.x + panel.x, top + messageText->GetMinSize().y);
  const wxSize fits(std::max(room.x, 1), std::max(room.y, 1));
  smallestClientSize_.DecTo(fits);
  // A window larger than the screen (grown to what was estimated before it
  // was shown) comes back onto it.
  const wxSize client = GetClientSize();
  if (IsShown() && (client.x > fits.x || client.y > fits.y))
    SetClientSize(wxSize(std::min(client.x, std::max(fits.x, smallestClientSize_.x)),
                         std::min(client.y, std::max(fits.y, smallestClientSize_.y))));
  keepSmallestSize();
}

void Frame::keepSmallestSize() {
  // The toolkit keeps the smallest size as one of the whole window, frame and
  // title included; it learns how large the window manager makes those only
  // once the window is on screen. The client's smallest size is set again
  // with what it knows now, and a window that came out smaller grows to it.
  if (GetMinClientSize() != smallestClientSize_) SetMinClientSize(smallestClientSize_);
  if (!IsShown()) return;
  const wxSize client = GetClientSize();
  if (client.x >= smallestClientSize_.x && client.y >= smallestClientSize_.y) return;
  SetClientSize(wxSize(std::max(client.x, smallestClientSize_.x), std::max(client.y, smallestClientSize_.y)));
  // The window manager placed it at the size it had: grown, it keeps its
  // bottom and its right edge on the screen.
  const wxRect area = workArea();
  const wxRect window = GetRect();
  if (area.IsEmpty() || area.Contains(window)) return;
  Move(std::max(area.x, std::min(window.x, area.GetRight() + 1 - window.width)),
       std::max(area.y, std::min(window.y, area.GetBottom() + 1 - window.height)));
}

void Frame::onSizeKeepSmallest(wxSizeEvent& event) {
  event.Skip();
  // The window manager's frame and title, once the toolkit hears of them,
  // leave less of the screen for the client area.
  if (GetSize() - GetClientSize() != framing_) {
    fitSmallestSize();
  } else {
    keepSmallestSize();
  }
}

void Frame::onFirstPaint(wxPaintEvent& event) {
  event.Skip();
  mainPanel->Unbind(wxEVT_PAINT, &Frame::onFirstPaint, this);
  // Once this frame is on the screen.
  CallAfter([this] {
    if (!measuringPanel_) return;
    setSmallestSize();
    measuringPanel_->Destroy();
    measuringPanel_ = nullptr;
    mainPanel->Layout();
  });
}

Frame::~Frame() { stopVideoSequence(); }

void Frame::setInitialFap(const std::string& fapFile) {
  if (view) view->fapFile = fapFile;
}

void Frame::setInitialFdp(const std::string& fdpFile, const std::string& fdpPath) {
  if (view) view->setInitialFdp(fdpFile, fdpPath);
}

void Frame::clearInputPanel() {
  redrawOnceShown();
  while (!inputPanel->GetChildren().empty()) {
    wxWindow* child = inputPanel->GetChildren().GetFirst()->GetData();
    child->Destroy();  // also leaves the input sizer
  }
}

void Frame::showMessage(const std::string& text) {
  redrawOnceShown();
  messageText->Clear();
  messageText->AppendText(toWxString(text));
  messageText->SetInsertionPoint(0);
}

void Frame::speakScript(const std::string&) {}

void Frame::redrawOnceShown() {
  if (redrawAfterPaint_) return;
  redrawAfterPaint_ = true;
  if (!paintWatched_) {
    paintWatched_ = true;
    inputPanel->Bind(wxEVT_PAINT, &Frame::onPaintAfterChange, this);
  }
  // The input panel is drawn in the next frame even when only the message changes.
  inputPanel->Refresh();
}

void Frame::onPaintAfterChange(wxPaintEvent& event) {
  event.Skip();
  if (!redrawAfterPaint_) return;
  redrawAfterPaint_ = false;
  // After this frame, and after the cursor change that follows it.
  CallAfter([this] { mainPanel->Refresh(); });
}

void Frame::onQuit(wxCommandEvent&) { Close(true); }

void Frame::onClose(wxCloseEvent& event) {
  if (view && view->isRunningTask()) {
    view->endRunningTask();
    closeAfterTask_ = true;
    if (event.CanVeto()) event.Veto();
    return;
  }
  event.Skip();
}

void Frame::onIdle(wxIdleEvent& event) {
  event.Skip();
  if (!closeAfterTask_) return;
  if (view && view->isRunningTask()) {
    event.RequestMore();
    return;
  }
  closeAfterTask_ = false;
  Close(true);
}

void Frame::onAbout(wxCommandEvent&) {
  wxAboutDialogInfo info;
  info.SetName("Parlex");
  info.SetVersion(PARLEX_VERSION);
  info.SetDescription(_("A health-coaching companion that talks you through your daily check-in."));
  info.SetCopyright(wxString::FromUTF8("Copyright \u00a9 2026 Velstra"));
  // GTK's about box shows the licence as it comes, one line as wide as the
  // whole text.
  info.SetLicence(wrapped(this,
                          _("All rights reserved. Parlex is provided by Velstra for the use of its patients; it may "
                            "not be copied or passed on without Velstra's permission."),
                          kLicenceWidth));
  info.SetIcon(programIcon(128));
  wxAboutBox(info, this);
}

void Frame::colourTexts() {
  const wxColour fore = messageText->GetForegroundColour();
  const wxColour back = inputPanel->GetBackgroundColour();
  colourText(messageText, fore, back);
  for (wxWindow* child : inputPanel->GetChildren()) {
    if (wxDynamicCast(child, wxRadioButton) || wxDynamicCast(child, wxStaticText)) {
      child->SetForegroundColour(fore);
    } else if (auto* text = wxDynamicCast(child, wxTextCtrl); text && text->IsMultiLine() && !text->IsEditable()) {
      colourText(text, fore, back);
    }
  }
}

void Frame::onFontColour(wxCommandEvent&) {
  wxColour chosen = messageText->GetForegroundColour();
  if (!colourChooser(this, _("Choose the font color"), chosen)) return;
  messageText->SetForegroundColour(chosen);
  colourTexts();
  if (!settings::writeColour("ForeColor", chosen))
    std::cerr << "Cannot write the font colour to " << settings::kFileName << std::endl;
  Refresh(true);
}

void Frame::onBackgroundColour(wxCommandEvent&) {
  wxColour chosen = inputPanel->GetBackgroundColour();
  if (!colourChooser(this, _("Choose the background color"), chosen)) return;
  if (view) view->setBackColor(chosen);
  inputPanel->SetBackgroundColour(chosen);
  messageText->SetBackgroundColour(chosen);
  colourTexts();
  if (!settings::writeColour("BackColor", chosen))
    std::cerr << "Cannot write the background colour to " << settings::kFileName << std::endl;
  Refresh(true);
}

void Frame::onCharHook(wxKeyEvent& event) {
  // The commands' keys (the accelerators in the menu labels) do their command
  // whatever has the focus. Left to GTK, the focused control would see them
  // first (a text input takes Ctrl+A to select its text), and Alt+F is also
  // the File menu's mnemonic. The command wins; the menus stay one key away
  // through F10, GTK's menu-bar key, and the mnemonics of the other menus.
  const int modifiers = event.GetModifiers();
  const int key = event.GetKeyCode();
  wxMenuBar* bar = GetMenuBar();
  for (size_t m = 0; bar && m < bar->GetMenuCount(); ++m) {
    for (const wxMenuItem* item : bar->GetMenu(m)->GetMenuItems()) {
      const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
      if (!accel || accel->GetKeyCode() != key || !item->IsEnabled()) continue;
      const int flags = accel->GetFlags();
      const int wanted = ((flags & wxACCEL_ALT) ? wxMOD_ALT : 0) | ((flags & wxACCEL_CTRL) ? wxMOD_CONTROL : 0) |
                         ((flags & wxACCEL_SHIFT) ? wxMOD_SHIFT : 0);
      if (wanted != modifiers) continue;
      wxCommandEvent command(wxEVT_MENU, item->GetId());
      command.SetEventObject(this);
      ProcessWindowEvent(command);
      return;
    }
  }
  event.Skip();
}
