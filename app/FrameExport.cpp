#include "app/Frame.h"

void Frame::onExportToExcel(wxCommandEvent&) {}
