// File > Export in the main window, over the conversation controller's
// connection.

#include "test_conversation_fixture.h"

#include "ExportRecorder.h"

#include <wx/event.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The fixture inherits frame_, controller_, dir_, exec and rows from ConversationTest, so the
// export reads the database the conversation writes.
class ExportMenuTest : public conversationtest::ConversationTest {
 protected:
  // The menu command goes through the frame's own event handling, as a click would. Pumping events
  // afterwards lets anything the handler posted run before the checks.
  void exportFromMenu() {
    wxCommandEvent command(wxEVT_MENU, ID_EXPORT_TO_EXCEL);
    command.SetEventObject(frame_);
    frame_->ProcessWindowEvent(command);
    testsupport::pumpEvents(20);
  }

  void storeReadings() {
    // The readings are inserted oldest date first, so the export's newest-first order differs from
    // the insertion order.
    exec("INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (120, '2026-12-01', '07:05:00');"
         "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (95, '2026-12-02', '12:30:00');"
         "INSERT INTO EXERCISE (TOTAL_STEPS, DATE) VALUES (8000, '2026-12-01');");
  }
};

}  // namespace

TEST_F(ExportMenuTest, ExportsTheControllersReadingsIntoANewWorkbook) {
  storeReadings();
  {
    exporttest::RecordingSpreadsheet spreadsheet;
    testsupport::MessageBoxRecorder boxes;
    exportFromMenu();
    EXPECT_TRUE(boxes.boxes().empty());
    const std::vector<std::string>& log = *spreadsheet.log;
    ASSERT_GE(log.size(), 12u);
    // log[4] is the glucose Value put: two rows fill A3:C4, newest date first.
    EXPECT_EQ(log[4], "Range(A3:C4).Value put array[2x3 from 1,1] '2026-12-02' '12:30:00' int:95 "
                      "'2026-12-01' '07:05:00' int:120 named:-3");
    // The single step count fills a 4x2 block, E3:F6: its own row followed by three empty rows.
    EXPECT_EQ(log[11], "Range(E3:F6).Value put array[4x2 from 1,1] '2026-12-01' int:8000 empty empty empty empty "
                       "empty empty named:-3");
    EXPECT_EQ(log.back(), "app.Visible put i4:1 named:-3");
  }
  // Outside the recording scope, the real class writes a file, and exactly one appears in Exports
  // under dir_.
  testsupport::MessageBoxRecorder boxes;
  exportFromMenu();
  EXPECT_TRUE(boxes.boxes().empty());
  ASSERT_TRUE(fs::is_directory(dir_.path() / "Exports"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "Exports"), fs::directory_iterator()), 1);
}

TEST_F(ExportMenuTest, AFailedExportKeepsTheWindowAndTheDatabase) {
  storeReadings();
  const std::vector<std::string> before = rows("SELECT * FROM GLUCOSE");
  // Exports becomes an existing folder that refuses new files, so the failure comes from the
  // workbook save and not from creating the folder.
  fs::create_directory_symlink("/proc", dir_.path() / "Exports");  // no file can be made there
  testsupport::MessageBoxRecorder boxes;
  exportFromMenu();
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].caption, "Exporting Error");
  EXPECT_EQ(boxes.boxes()[0].message.find("IDispatch"), std::string::npos) << boxes.boxes()[0].message;
  EXPECT_FALSE(frame_->IsBeingDeleted());
  EXPECT_TRUE(frame_->IsShown());
  EXPECT_EQ(rows("SELECT * FROM GLUCOSE"), before);
  // The failed export leaves the frame's controller on the same connection.
  EXPECT_EQ(controller_->connection, frame_->controller->connection);
}
