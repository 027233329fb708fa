#include "app/Frame.h"

void Frame::showGlucoseInput(const QueryResult&) { clearInputPanel(); }
void Frame::onSubmitGlucose(wxCommandEvent&) {}
