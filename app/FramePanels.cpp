// The answer panels of the input panel (Continue button, choices, name,
// physician number, step count), their handlers and the two menu commands that
// change the name and the physician number.

#include "app/ConversationController.h"
#include "app/Database.h"
#include "app/Frame.h"
#include "app/PanelSupport.h"
#include "app/WxText.h"

#include <wx/button.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using panels::afterClick;
using panels::childNamed;
using panels::panelFont;

const char* const kSubmitName = "SUBMIT_BUTTON";
const char* const kPedometerInput = "PEDOMETER_INPUT";
const char* const kPhysicianInput = "PHYSICIANS_INPUT";
const char* const kNameInput = "NAME_INPUT";
// A GTK radio group always has one button on: this hidden first button is the
// one that is on while the patient has chosen nothing.
const char* const kNoChoiceName = "NO_CHOICE";

constexpr int kHighSteps = 10000;

std::string utf8(const wxString& text) { return text.utf8_string(); }

// What a failed step's box says could not be saved.
const char* const kAnswer = "Your answer";
const char* const kPlace = "Your place in the conversation";

// One of the three panels of a text input with a Submit button.
void showTextPanel(Frame* frame, const char* inputName, int submitId) {
  frame->clearInputPanel();
  auto* input = new wxTextCtrl(frame->inputPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, inputName);
  input->SetEditable(true);
  panels::limitEntryLength(input);
  input->SetFont(panelFont());
  auto* submit = new wxButton(frame->inputPanel, submitId, "Submit", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, kSubmitName);
  submit->SetFont(panelFont());
  // Enter in the input presses Submit.
  submit->SetDefault();
  frame->inputSizer->Add(input, 0, wxALIGN_CENTRE, 0);
  frame->inputSizer->Add(submit, 0, wxALIGN_CENTRE, 0);
  frame->inputPanel->Layout();
  input->SetFocus();
}

bool conversationReady(const Frame* frame) {
  return frame->controller && frame->controller->connection && frame->controller->currentMessage;
}

}  // namespace

void Frame::showContinueButton() {
  clearInputPanel();
  if (!controller || !controller->currentMessage) return;
  auto* button = new wxButton(inputPanel, ID_CONTINUE, "Continue", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, std::to_string(controller->currentMessage->id));
  button->SetFont(panelFont());
  inputSizer->Add(button, 0, wxALIGN_CENTRE, 0);
  inputPanel->Layout();
  button->SetFocus();
}

void Frame::showChoices(const QueryResult& messages) {
  clearInputPanel();
  auto* none = new wxRadioButton(inputPanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxRB_GROUP,
                                 wxDefaultValidator, kNoChoiceName);
  none->SetValue(true);
  none->Hide();
  wxWindow* first = nullptr;
  for (const Message& message : messages.getRows()) {
    // The label is the message's text as stored, '&' included. The radio
    // button takes the panel font from the input panel as it is made: set
    // afterwards, GTK would allocate the old size to the larger label.
    auto* radio = new wxRadioButton(inputPanel, wxID_ANY, wxControl::EscapeMnemonics(toWxString(message.text)),
                                    wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                    std::to_string(message.id));
    // On the panel's background, in the window's font colour.
    radio->SetForegroundColour(messageText->GetForegroundColour());
    radio->SetValue(false);
    inputSizer->Add(radio, 0, 0, 0);
    if (!first) first = radio;
  }
  auto* submit = new wxButton(inputPanel, ID_SUBMIT_CHOICE, "Submit", wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, kSubmitName);
  submit->SetFont(panelFont());
  inputSizer->Add(submit, 0, wxALIGN_CENTRE, 0);
  // Return on an answer presses Submit, as Return does in every other panel
  // (GTK's radio buttons would take it for choosing the answer they are on).
  for (wxWindow* child : inputPanel->GetChildren()) {
    if (child == submit || child == none) continue;
    child->Bind(wxEVT_CHAR_HOOK, [submit](wxKeyEvent& event) {
      const int key = event.GetKeyCode();
      if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || event.GetModifiers() != wxMOD_NONE) {
        event.Skip();
        return;
      }
      wxCommandEvent click(wxEVT_BUTTON, submit->GetId());
      click.SetEventObject(submit);
      submit->ProcessWindowEvent(click);
    });
  }
  inputPanel->Layout();
  // The first answer, where Space chooses it and the arrows move on.
  (first ? first : submit)->SetFocus();
}

void Frame::showNameInput() { showTextPanel(this, kNameInput, ID_SUBMIT_NAME); }
void Frame::showPhysicianNumberInput() { showTextPanel(this, kPhysicianInput, ID_SUBMIT_PHYSICIAN_NUMBER); }
void Frame::showPedometerInput() { showTextPanel(this, kPedometerInput, ID_SUBMIT_PEDOMETER); }

void Frame::onContinue(wxCommandEvent& event) {
  afterClick(this, event, [this] {
    if (!conversationReady(this)) return;
    const wxWindowList& children = inputPanel->GetChildren();
    if (children.empty()) return;
    const int id = readInteger(utf8(children.GetFirst()->GetData()->GetName()));
    controller->step(kAnswer, [this, id] {
      auto message = MessageTable::getById(controller->connection, id);
      if (!message) {
        controller->reportMissing("Message " + std::to_string(id) + " of the Continue button does not exist");
        return;
      }
      controller->currentMessage = std::move(message);
      controller->advance();
    });
  });
}

void Frame::onSubmitChoice(wxCommandEvent& event) {
  afterClick(this, event, [this] {
    if (!conversationReady(this)) return;
    wxRadioButton* answer = nullptr;
    for (wxWindow* child : inputPanel->GetChildren()) {
      const wxString name = child->GetName();
      if (name == kSubmitName || name == kNoChoiceName) continue;
      auto* radio = wxDynamicCast(child, wxRadioButton);
      if (radio && radio->GetValue()) {
        answer = radio;
        break;
      }
    }
    if (!answer) return;
    const int id = readInteger(utf8(answer->GetName()));
    controller->step(kAnswer, [this, id] {
      auto message = MessageTable::getById(controller->connection, id);
      if (!message) {
        controller->reportMissing("Message " + std::to_string(id) + " of the chosen answer does not exist");
        return;
      }
      if (!ResponseHistoryTable::insert(controller->connection, message->text)) return;
      controller->currentMessage = std::move(message);
      controller->advance();
    });
  });
}

namespace {

// The name and the physician number: store the text (cleaned of what was
// typed), give it to the controller, then resume where the menu command was
// given or move on.
void submitSetting(Frame* frame, const char* inputName, const char* key,
                   void (ConversationController::*setter)(const std::string&), bool& changing) {
  if (!conversationReady(frame)) return;
  auto* input = wxDynamicCast(childNamed(frame->inputPanel, inputName), wxTextCtrl);
  if (!input) return;
  const std::string text = panels::cleanedName(input->GetValue());
  if (text.empty()) return;
  ConversationController* controller = frame->controller;
  panels::saveEntry(controller, kAnswer, input, [&] {
    if (!ConfigurationTable::setValue(controller->connection, key, text)) return;
    (controller->*setter)(text);
    if (!changing) {
      controller->advance();
      return;
    }
    changing = false;
    const auto state = CurrentStateTable::get(controller->connection);
    auto message = state ? MessageTable::getById(controller->connection, state->currentMessageId) : nullptr;
    if (message) controller->currentMessage = std::move(message);
    const std::string shown = controller->substitutePlaceholders(controller->currentMessage->getText());
    controller->onScreen([frame, shown] { frame->showMessage(shown); });
    controller->presentCurrent();
  });
}

// The name and physician-number commands: ask again, then come back to the
// message that is current now.
void changeSetting(Frame* frame, bool& changing, int entry, void (Frame::*panel)()) {
  if (!frame->menusEnabled || !conversationReady(frame)) return;
  // A change panel already open keeps the place to come back to.
  if (frame->changingName || frame->changingPhysicianNumber) return;
  ConversationController* controller = frame->controller;
  // The place is recorded with the change panel: where it cannot be, the
  // conversation stays where it is.
  controller->step(kPlace, [&] {
    changing = true;
    if (!CurrentStateTable::set(controller->connection, 1, 0, controller->currentMessage->id)) return;
    controller->onScreen([frame] { frame->clearInputPanel(); });
    if (!controller->pickFromEntry(entry)) {
      changing = false;
      return;
    }
    const std::string shown = controller->substitutePlaceholders(controller->currentMessage->getText());
    controller->onScreen([frame, shown, panel] {
      frame->showMessage(shown);
      (frame->*panel)();
    });
  });
}

}  // namespace

void Frame::onSubmitName(wxCommandEvent& event) {
  afterClick(this, event, [this] {
    submitSetting(this, kNameInput, "PATIENT_NAME", &ConversationController::setPatientName, changingName);
  });
}

void Frame::onSubmitPhysicianNumber(wxCommandEvent& event) {
  afterClick(this, event, [this] {
    submitSetting(this, kPhysicianInput, "PHYSICIAN_NUMBER", &ConversationController::setPhysicianNumber,
                  changingPhysicianNumber);
  });
}

void Frame::onChangeName(wxCommandEvent&) {
  changeSetting(this, changingName, kNameEntry, &Frame::showNameInput);
}

void Frame::onChangePhysicianNumber(wxCommandEvent&) {
  changeSetting(this, changingPhysicianNumber, kPhysicianNumberEntry, &Frame::showPhysicianNumberInput);
}

void Frame::onSubmitPedometer(wxCommandEvent& event) {
  afterClick(this, event, [this] {
    if (!conversationReady(this)) return;
    auto* input = wxDynamicCast(childNamed(inputPanel, kPedometerInput), wxTextCtrl);
    if (!input) return;
    // A count of steps; none is no answer.
    const std::optional<int> steps =
        panels::wholeNumberEntry(this, input, panels::kStepsHint, panels::kMinSteps, panels::kMaxSteps);
    if (!steps) return;
    const int count = *steps;
    panels::saveEntry(controller, kAnswer, input, [this, count] {
      if (!ExerciseTable::insert(controller->connection, count)) return;
      if (!controller->pickFromEntry(count >= kHighSteps ? kHighStepsEntry : kLowStepsEntry)) return;
      controller->presentCurrent();
    });
  });
}
