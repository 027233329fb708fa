// The blood glucose panel (when the reading was taken and what the level was)
// and its Submit handler, which stores the reading and branches the
// conversation on the patient's recent low readings.

#include "app/ConversationController.h"
#include "app/Database.h"
#include "app/Frame.h"
#include "app/GlucoseReading.h"
#include "app/MyTimeCtrl.h"
#include "app/PanelSupport.h"
#include "app/WxText.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using panels::panelFont;

const char* const kTimeMessage = "GLUCOSE_TIME_MESSAGE";
const char* const kTimeSelect = "GLUCOSE_TIME_SELECT";
const char* const kNumberMessage = "GLUCOSE_NUMBER_MESSAGE";
const char* const kNumberInput = "GLUCOSE_NUMBER_INPUT";

// A reading below this level is low.
constexpr int kLowLevel = 100;
// How many readings before the new one are looked at.
constexpr std::size_t kHistoryLength = 4;

// The time the panel opens with: now, with the hour after midnight as 12.
std::string initialTime() {
  std::string time = currentTimeString();
  if (time.compare(0, 2, "00") == 0) time.replace(0, 2, "12");
  return time;
}

// How many lines `text` takes when wrapped at `columns` characters of a
// fixed-pitch font: at blanks, and inside a word only where the word alone is
// longer than a line.
int wrappedLines(const wxString& text, int columns) {
  if (columns < 1) columns = 1;
  int lines = 1;
  int used = 0;
  wxString word;
  const auto place = [&] {
    const int length = static_cast<int>(word.length());
    if (length == 0) return;
    if (used > 0 && used + 1 + length <= columns) {
      used += 1 + length;
    } else {
      if (used > 0) ++lines;
      lines += (length - 1) / columns;
      used = (length - 1) % columns + 1;
    }
    word.clear();
  };
  for (const wxUniChar c : text) {
    if (c == '\n') {
      place();
      ++lines;
      used = 0;
    } else if (c == ' ') {
      place();
    } else {
      word += c;
    }
  }
  place();
  return lines;
}

// A question box is as tall as its text wrapped at the box's width, so that it
// shows the whole question from its first word, never a scrolled part of it.
void fitToText(wxTextCtrl* box) {
  int charWidth = 0;
  int lineHeight = 0;
  const wxFont font = box->GetFont();
  box->GetTextExtent("M", &charWidth, &lineHeight, nullptr, nullptr, &font);
  if (charWidth <= 0 || lineHeight <= 0) return;
  // Room for the box's frame and for a scroll bar, should GTK show one.
  constexpr int kChrome = 24;
  const int columns = (box->GetSize().x - kChrome) / charWidth;
  const int height = panels::questionBoxHeight(box, font, wrappedLines(box->GetValue(), columns));
  if (box->GetMinSize().y == height) return;
  box->SetMinSize(wxSize(-1, height));
  // The panel is laid out again once this size event is over.
  wxWindow* panel = box->GetParent();
  wxWeakRef<wxWindow> alive(panel);
  panel->CallAfter([alive] {
    if (alive) alive->Layout();
  });
}

wxTextCtrl* questionText(wxWindow* parent, const std::string& text, const char* name) {
  auto* control = new wxTextCtrl(parent, wxID_ANY, toWxString(text), wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_BESTWRAP);
  control->SetEditable(false);
  control->SetName(name);
  control->SetInsertionPoint(0);
  control->Bind(wxEVT_SIZE, [control](wxSizeEvent& event) {
    event.Skip();
    fitToText(control);
  });
  return control;
}

}  // namespace

std::string glucoseTimeOfDay(const std::string& text) {
  if (text.size() < 11) return std::string();
  const int hour = readInteger(text.substr(0, 2));
  const bool pm = text.compare(9, 2, "PM") == 0;
  int hour24 = hour;
  if (pm) {
    if (hour != 12) hour24 = hour + 12;
  } else if (hour == 12) {
    hour24 = 0;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2d:", hour24);
  return buffer + text.substr(3, 2);
}

std::string lowReadingTimes(const std::vector<Message>& readings) {
  std::string times;
  if (readings.size() < 2) return times;
  const std::size_t last = readings.size() - 1;  // the new reading
  const std::size_t first = last > kHistoryLength ? last - kHistoryLength : 0;
  for (std::size_t i = first; i < last; ++i)
    if (readings[i].groupId < kLowLevel) times += readings[i].getScript() + " ";
  return times;
}

const char* const kTimesTag = "(TIMES)";

std::string recentLowReadingTimes(sqlite3* connection) {
  const auto readings = GlucoseTable::getAll(connection);
  return readings ? lowReadingTimes(readings->getRows()) : std::string();
}

namespace {

void submitGlucose(Frame& frame) {
  ConversationController* controller = frame.controller;
  if (!controller || !controller->currentMessage) return;
  sqlite3* connection = controller->connection;

  // Everything is read from the panel before any control is destroyed.
  MyTimeCtrl* timeSelect = nullptr;
  wxTextCtrl* levelInput = nullptr;
  int timeQuestionId = 0;
  for (wxWindow* child : frame.inputPanel->GetChildren()) {
    const wxString name = child->GetName();
    if (name == kTimeSelect) {
      timeSelect = wxDynamicCast(child, MyTimeCtrl);
    } else if (name == kNumberInput) {
      levelInput = wxDynamicCast(child, wxTextCtrl);
    } else if (name != kNumberMessage && name != kTimeMessage && name != panels::kEntryHintName) {
      timeQuestionId = readInteger(name.utf8_string());  // the Submit button comes last
    }
  }
  if (!timeSelect || !levelInput) return;

  // A whole level; none is no reading.
  const std::optional<int> typed =
      panels::wholeNumberEntry(&frame, levelInput, panels::kGlucoseHint, panels::kMinGlucose, panels::kMaxGlucose);
  if (!typed) return;
  const int level = *typed;
  const std::string timeText = timeSelect->getValue().utf8_string();
  if (!isValidTimeText(timeText)) {
    // Not a time of day (the text was changed behind the control's back):
    // nothing is stored and the panel starts again from the current time.
    timeSelect->text->ChangeValue(toWxString(initialTime()));
    return;
  }

  Frame* window = &frame;
  panels::saveEntry(controller, "Your blood glucose reading", levelInput, [&] {
    if (!GlucoseTable::insert(connection, level, glucoseTimeOfDay(timeText))) return;

    // Both questions leading to the same group: no branching.
    const auto levelLink = MessageLinkTable::getByParent(connection, controller->currentMessage->id);
    const auto timeLink = MessageLinkTable::getByParent(connection, timeQuestionId);
    if (levelLink && timeLink && levelLink->child == timeLink->child) {
      controller->advance();
      return;
    }

    // The low readings among those just before the new one lead on from the
    // time question instead. Readings that cannot be read are no absence of
    // low readings: the answer fails.
    const std::string times = recentLowReadingTimes(connection);
    if (controller->stepFailed()) return;
    if (!times.empty()) {
      std::cerr << times << std::endl;
      auto timeQuestion = MessageTable::getById(connection, timeQuestionId);
      if (!timeQuestion) {
        controller->stopConversation("the time question " + std::to_string(timeQuestionId) + " is missing");
        return;
      }
      controller->currentMessage = std::move(timeQuestion);
    }

    controller->onScreen([window] { window->clearInputPanel(); });

    const int leavingId = controller->currentMessage->id;
    const auto next = controller->followLink(leavingId);
    if (!next) return;
    if (!controller->pick(*next->messages)) {
      controller->stopConversation("group " + std::to_string(next->group->id) + " holds no message");
      return;
    }
    if (!CurrentStateTable::set(connection, 1, 0, leavingId)) return;
    // The readings have not changed since `times` was read.
    const std::string text = controller->shownText(*controller->currentMessage, &times);
    controller->onScreen([window, text] { window->showMessage(text); });

    controller->advance();
  });
}

}  // namespace

void Frame::showGlucoseInput(const QueryResult& messages) {
  clearInputPanel();
  const std::vector<Message> rows = messages.getRows();
  if (rows.empty() || !controller) return;
  const Message timeQuestion = rows.front();
  const Message* levelQuestion = controller->currentMessage ? controller->currentMessage.get()
                                                             : (rows.size() > 1 ? &rows[1] : &rows[0]);

  auto* timeText = questionText(inputPanel, controller->substitutePlaceholders(timeQuestion.getText()), kTimeMessage);
  auto* timeSelect = new MyTimeCtrl(inputPanel, wxID_ANY, initialTime());
  timeSelect->SetName(kTimeSelect);
  auto* levelText =
      questionText(inputPanel, controller->substitutePlaceholders(levelQuestion->getText()), kNumberMessage);
  auto* levelInput = new wxTextCtrl(inputPanel, wxID_ANY, wxEmptyString);
  levelInput->SetEditable(true);
  panels::limitEntryLength(levelInput);
  levelInput->SetName(kNumberInput);
  auto* submit = new wxButton(inputPanel, ID_SUBMIT_GLUCOSE, "Submit", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, std::to_string(timeQuestion.id));

  // Enter in the level input presses Submit, as in the other answer panels.
  submit->SetDefault();

  for (wxWindow* control : std::vector<wxWindow*>{timeText, timeSelect, levelText, levelInput, submit})
    control->SetFont(panelFont());
  colourTexts();
  fitToText(timeText);
  fitToText(levelText);

  // In a vertical box an expanded control fills the width, which also centres it.
  inputSizer->Add(timeText, 0, wxEXPAND, 0);
  inputSizer->Add(timeSelect, 0, wxEXPAND, 0);
  inputSizer->Add(levelText, 0, wxEXPAND, 0);
  inputSizer->Add(levelInput, 0, wxEXPAND, 0);
  inputSizer->Add(submit, 0, wxALIGN_CENTRE_HORIZONTAL, 0);

  inputPanel->Layout();
  levelInput->SetFocus();
}

void Frame::onSubmitGlucose(wxCommandEvent& event) {
  panels::afterClick(this, event, [this] { submitGlucose(*this); });
}

