#include "app/ConversationController.h"
#include "app/Export.h"
#include "app/Frame.h"

// File > Export: the readings of the conversation's database go to a new
// workbook. Each export stands alone; a failed one leaves the window and the
// database as they were.
void Frame::onExportToExcel(wxCommandEvent&) { exportReadings(controller ? controller->connection : nullptr); }
