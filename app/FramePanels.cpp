#include "app/Frame.h"

void Frame::showContinueButton() { clearInputPanel(); }
void Frame::showChoices(const QueryResult&) { clearInputPanel(); }
void Frame::showNameInput() { clearInputPanel(); }
void Frame::showPhysicianNumberInput() { clearInputPanel(); }
void Frame::showPedometerInput() { clearInputPanel(); }

void Frame::onChangePhysicianNumber(wxCommandEvent&) {}
void Frame::onChangeName(wxCommandEvent&) {}
void Frame::onSubmitChoice(wxCommandEvent&) {}
void Frame::onContinue(wxCommandEvent&) {}
void Frame::onSubmitPedometer(wxCommandEvent&) {}
void Frame::onSubmitPhysicianNumber(wxCommandEvent&) {}
void Frame::onSubmitName(wxCommandEvent&) {}
