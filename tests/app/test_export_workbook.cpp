// The workbook export against real database files: the calls it makes, the
// workbook it writes, and its failures.
//
// The tests of the group ExportWorkbookForReader also make the workbooks that
// check_export_workbook.py opens with another reader: when PARLEX_EXPORT_CHECK_DIR
// is set they work in that folder and leave the workbook there.

#include "app/Database.h"
#include "app/Export.h"

#include "platform/Automation.h"

#include "support/TestSupport.h"
#include "DatabaseFaults.h"
#include "Unprivileged.h"
#include "ExportRecorder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <wx/defs.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace au = platform::automation;
namespace fs = std::filesystem;
using exporttest::Recorder;
using exporttest::RecordingSpreadsheet;

namespace {

// Lists what sits in dir/Exports, and returns an empty list when that path is missing or is not a
// folder.
std::vector<fs::path> exportsIn(const fs::path& dir) {
  std::vector<fs::path> out;
  if (fs::is_directory(dir / "Exports"))
    for (const auto& e : fs::directory_iterator(dir / "Exports")) out.push_back(e.path());
  return out;
}

class ExportFixture : public ::testing::Test {
 protected:
  // When PARLEX_EXPORT_CHECK_DIR is set and non-empty, the tests work there and temp_ stays empty,
  // so no workbook is deleted afterwards; otherwise a fresh temporary folder is used.
  void SetUp() override {
    const char* checkDir = std::getenv("PARLEX_EXPORT_CHECK_DIR");
    if (checkDir && *checkDir) {
      dir_ = checkDir;
    } else {
      temp_.emplace();
      dir_ = temp_->path();
    }
    // The working directory moves into dir_ because both the database file and the Exports folder
    // are reached by relative paths.
    cwd_ = std::make_unique<testsupport::ScopedCwd>(dir_);
  }

  void TearDown() override {
    // The database is closed first, while the working directory is still the one it was opened
    // from.
    database_.close();
    cwd_.reset();
  }

  // A database with the program's schema and `sql` run on it, opened through the layer.
  sqlite3* makeDatabase(const std::string& sql) {
    // runSql returns an empty string on success. EXPECT is used, not ASSERT, because ASSERT cannot
    // be used in a function that returns a value; on failure the returned connection may be null.
    EXPECT_EQ(testsupport::runSql("ParlexDatabase.s3db", testsupport::sqlSource("schema.sql") + sql), "");
    EXPECT_TRUE(database_.open());
    return database_.connection;
  }

  std::optional<testsupport::TempDir> temp_;
  fs::path dir_;
  std::unique_ptr<testsupport::ScopedCwd> cwd_;
  Database database_;
};

// Three readings on three days and two step counts, each inserted oldest first.
const char* const kThreeReadingsTwoStepCounts =
    "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (120, '2026-12-01', '07:05:00');"
    "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (95, '2026-12-02', '12:30:00');"
    "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (180, '2026-12-03', '21:15:00');"
    "INSERT INTO EXERCISE (TOTAL_STEPS, DATE) VALUES (8000, '2026-12-01');"
    "INSERT INTO EXERCISE (TOTAL_STEPS, DATE) VALUES (12000, '2026-12-02');";

}  // namespace

using ExportWorkbook = ExportFixture;
using ExportWorkbookForReader = ExportFixture;

// These tests check only that one workbook file is made; its contents are left to the script named
// at the top.
TEST_F(ExportWorkbookForReader, ThreeReadingsTwoStepCounts) {
  sqlite3* connection = makeDatabase(kThreeReadingsTwoStepCounts);
  testsupport::MessageBoxRecorder boxes;
  EXPECT_TRUE(exportReadings(connection));
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(exportsIn(dir_).size(), 1u);
}

// Tables with no rows still yield one workbook.
TEST_F(ExportWorkbookForReader, EmptyTables) {
  sqlite3* connection = makeDatabase("");
  testsupport::MessageBoxRecorder boxes;
  EXPECT_TRUE(exportReadings(connection));
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(exportsIn(dir_).size(), 1u);
}

TEST_F(ExportWorkbook, CallsTheSpreadsheetInOrderWithTheTablesNewestFirst) {
  sqlite3* connection = makeDatabase(kThreeReadingsTwoStepCounts);
  RecordingSpreadsheet spreadsheet;
  testsupport::MessageBoxRecorder boxes;
  ASSERT_TRUE(exportReadings(connection));
  EXPECT_TRUE(boxes.boxes().empty());

  // Builds the five formatting calls that follow each written range: font name, size and bold,
  // then centring.
  auto formatted = [](const std::string& range, int size, int bold) {
    return std::vector<std::string>{
        range + ".Font get",
        "Font().Name put 'Times New Roman' named:-3",
        "Font().Size put i4:" + std::to_string(size) + " named:-3",
        "Font().Bold put i4:" + std::to_string(bold) + " named:-3",
        range + ".HorizontalAlignment put i4:-4108 named:-3",
    };
  };
  // The glucose block starts at row 3 and holds three rows, so it spans A3:C5, with the rows
  // newest date first.
  std::vector<std::string> expected = {
      "app.Workbooks get",
      "Workbooks().Add get",
      "app.ActiveSheet get",
      "ActiveSheet().Range get 'A3:C5'",
      "Range(A3:C5).Value put array[3x3 from 1,1] '2026-12-03' '21:15:00' int:180 '2026-12-02' '12:30:00' int:95 "
      "'2026-12-01' '07:05:00' int:120 named:-3",
  };
  auto append = [&](const std::vector<std::string>& lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
  append(formatted("Range(A3:C5)", 12, 0));
  // Each step count takes four rows, its own plus three empty ones, so two counts need eight rows:
  // E3 to F10.
  append({"ActiveSheet().Range get 'E3:F10'",
          "Range(E3:F10).Value put array[8x2 from 1,1] '2026-12-02' int:12000 empty empty empty empty empty empty "
          "'2026-12-01' int:8000 empty empty empty empty empty empty named:-3"});
  append(formatted("Range(E3:F10)", 12, 0));
  // The headers are written after the data and in bold; the titles come last, followed by making
  // the application visible.
  append({"ActiveSheet().Range get 'A2:C2'", "Range(A2:C2).Value put array[1x3 from 1,1] 'Date' 'Time' 'Level' named:-3"});
  append(formatted("Range(A2:C2)", 12, 1));
  append({"ActiveSheet().Range get 'E2:F2'", "Range(E2:F2).Value put array[1x2 from 1,1] 'Date' 'Steps' named:-3"});
  append(formatted("Range(E2:F2)", 12, 1));
  append({"ActiveSheet().Range get 'A1:C1'", "Range(A1:C1).MergeCells put i4:-4108 named:-3",
          "ActiveSheet().Range get 'A1'", "Range(A1).Value put array[1x1 from 1,1] 'Glucose' named:-3"});
  append(formatted("Range(A1)", 14, 1));
  append({"ActiveSheet().Range get 'E1:F1'", "Range(E1:F1).MergeCells put i4:-4108 named:-3",
          "ActiveSheet().Range get 'E1'", "Range(E1).Value put array[1x1 from 1,1] 'Exercise' named:-3"});
  append(formatted("Range(E1)", 14, 1));
  append({"app.Visible put i4:1 named:-3"});
  EXPECT_EQ(*spreadsheet.log, expected);
}

TEST_F(ExportWorkbook, RowsWithoutAValueAreLeftOutAndATableThatCannotBeReadFailsTheExport) {
  // A reading with a NULL time, which the layer leaves out: the file is
  // changed so by another program once it is open.
  sqlite3* connection = makeDatabase("");
  // The table is replaced through a second connection while the layer's connection stays open, so
  // that GLUCOSE accepts a NULL time.
  ASSERT_EQ(testsupport::runSql(
                "ParlexDatabase.s3db",
                "DROP TABLE GLUCOSE;"
                "CREATE TABLE GLUCOSE (ID INTEGER PRIMARY KEY, GLUCOSE_LEVEL INTEGER, DATE TEXT, TIME TEXT);"
                "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (110, '2026-12-01', NULL);"),
            "");
  {
    RecordingSpreadsheet spreadsheet;
    testsupport::MessageBoxRecorder boxes;
    ASSERT_TRUE(exportReadings(connection));
    EXPECT_TRUE(boxes.boxes().empty());
    const std::vector<std::string>& log = *spreadsheet.log;
    ASSERT_GE(log.size(), 12u);
    // With no rows, the range ends one row above where it starts: row 3 plus 0 rows minus 1 gives
    // A3:C2, and the array is 0x3.
    EXPECT_EQ(log[3], "ActiveSheet().Range get 'A3:C2'");
    EXPECT_EQ(log[4], "Range(A3:C2).Value put array[0x3 from 1,1] named:-3");
    EXPECT_EQ(log[10], "ActiveSheet().Range get 'E3:F2'");
    EXPECT_EQ(log[11], "Range(E3:F2).Value put array[0x2 from 1,1] named:-3");

    spreadsheet.log->clear();
    // A null connection still counts as a success, with both tables written empty.
    ASSERT_TRUE(exportReadings(nullptr)) << "no connection: nothing to read";
    EXPECT_EQ((*spreadsheet.log)[3], "ActiveSheet().Range get 'A3:C2'");
  }

  // No EXERCISE table at all: its step counts cannot be read, which is no
  // table of no step counts.
  ASSERT_EQ(testsupport::runSql("ParlexDatabase.s3db", "DROP TABLE EXERCISE;"), "");
  RecordingSpreadsheet spreadsheet;
  testsupport::MessageBoxRecorder boxes;
  testing::internal::CaptureStderr();
  // The export fails on reading, before any spreadsheet call: the box quotes the SQLite message,
  // and the recording log stays empty.
  EXPECT_FALSE(exportReadings(connection));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no such table: EXERCISE"), std::string::npos);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].message, "Your readings could not be exported: no such table: EXERCISE.");
  EXPECT_TRUE(spreadsheet.log->empty()) << "nothing is written";
}

// Readings that cannot be read make no workbook without them: the export
// says why in its box and writes nothing.
TEST_F(ExportWorkbook, ReadingsThatCannotBeReadShowTheBoxAndWriteNoWorkbook) {
  sqlite3* connection = makeDatabase(kThreeReadingsTwoStepCounts);
  // More readings are added before a page of GLUCOSE is damaged; the damage step must report a
  // nonzero result.
  ASSERT_EQ(faults::addReadings("ParlexDatabase.s3db", 3001, 120, "07:00:00"), "");
  ASSERT_NE(faults::damageTablePage("ParlexDatabase.s3db", "GLUCOSE"), 0);
  testsupport::MessageBoxRecorder boxes;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(exportReadings(connection));
  const std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].caption, "Exporting Error");
  EXPECT_EQ(boxes.boxes()[0].message, "Your readings could not be exported: the database file is damaged.");
  // The SQLite wording reaches only stderr, while the box gives the plain reason.
  EXPECT_NE(errors.find("malformed"), std::string::npos) << errors;
  EXPECT_TRUE(exportsIn(dir_).empty());
}

TEST_F(ExportWorkbook, WithoutTheSpreadsheetClassOnlyTheExportingErrorBoxShows) {
  sqlite3* connection = makeDatabase(kThreeReadingsTwoStepCounts);
  // Registering an empty factory takes the class away and returns the previous one. It is restored
  // before the assertions, so a failing ASSERT cannot leave it missing for later tests.
  au::ClassFactory previous = au::registerClass(u"Excel.Application", {});
  testsupport::MessageBoxRecorder boxes;
  EXPECT_FALSE(exportReadings(connection));
  au::registerClass(u"Excel.Application", previous);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].message, "You do not have Microsoft Excel installed. Please install it before trying again.");
  EXPECT_EQ(boxes.boxes()[0].caption, "Exporting Error");
  // This box is OK and error icon only, without the stay-on-top flag used by AutoWrap's box.
  EXPECT_EQ(boxes.boxes()[0].style, wxOK | wxICON_ERROR);
  // The export stops before the Exports folder is created.
  EXPECT_FALSE(fs::exists(dir_ / "Exports"));
}

// An export folder in which no workbook can be written: the box says which
// folder and why, and the next export, once the folder takes it, works.
TEST_F(ExportWorkbook, AnExportFolderThatCannotBeWrittenIsNamedWithTheReason) {
  sqlite3* connection = makeDatabase(kThreeReadingsTwoStepCounts);
  apptest::openUp(dir_);
  // The box names the absolute path of the folder, in double quotes.
  const std::string folder = "\"" + (fs::current_path() / "Exports").string() + "\"";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"a folder that cannot be written",
       [] {
         fs::create_directory("Exports");
         fs::permissions("Exports", fs::perms(0555));
       },
       "the folder " + folder + " cannot be written (permission denied)"},
      {"a file in its place", [] { testsupport::writeFile("Exports", "a file"); }, folder + " is not a folder"},
      {"a working directory that cannot be written", [this] { fs::permissions(dir_, fs::perms(0555)); },
       "the folder " + folder + " cannot be made (permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    {
      // Each case runs as an unprivileged user, because the permissions set in make() would not
      // stop a user they do not bind.
      apptest::AsUnprivilegedUser user;
      ASSERT_TRUE(user.ok()) << "needs a user whom file permissions bind";
      testsupport::MessageBoxRecorder boxes;
      testing::internal::CaptureStderr();
      EXPECT_FALSE(exportReadings(connection));
      // The stderr output is captured only to keep it out of the test output, and then dropped.
      testing::internal::GetCapturedStderr();
      ASSERT_EQ(boxes.boxes().size(), 1u);
      EXPECT_EQ(boxes.boxes()[0].caption, "Exporting Error");
      EXPECT_EQ(boxes.boxes()[0].message, "Your readings could not be exported: " + c.reason + ".");
    }
    apptest::openUp(dir_);
    std::error_code ignored;
    // The error_code overloads keep a missing or unremovable Exports from throwing, so every case
    // is undone before the next one starts.
    fs::permissions("Exports", fs::perms::owner_all, ignored);
    fs::remove_all("Exports");
  }
  testsupport::MessageBoxRecorder boxes;
  // With the folder gone and permissions restored, the export succeeds again.
  EXPECT_TRUE(exportReadings(connection));
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(exportsIn(dir_).size(), 1u);
}

TEST_F(ExportWorkbook, AFailingCallShowsItsBoxAbandonsTheExportAndTheNextOneWorks) {
  sqlite3* connection = makeDatabase(kThreeReadingsTwoStepCounts);
  // The database bytes are kept, to show that a failed export leaves the file untouched.
  const std::string before = testsupport::readFile("ParlexDatabase.s3db");
  fs::create_directory_symlink("/proc", "Exports");  // a folder in which no file can be made

  {
    testsupport::MessageBoxRecorder boxes;
    EXPECT_FALSE(exportReadings(connection));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].caption, "Exporting Error");
    EXPECT_EQ(boxes.boxes()[0].message.find("IDispatch"), std::string::npos) << boxes.boxes()[0].message;
  }
  EXPECT_EQ(testsupport::readFile("ParlexDatabase.s3db"), before);
  // The same connection can still read all three readings after the failure.
  EXPECT_EQ(GlucoseTable::getAll(connection)->getRows().size(), 3u) << "the connection still serves";

  // A call the spreadsheet refuses halfway: nothing after it is called.
  {
    auto log = std::make_shared<std::vector<std::string>>();
    // The substitute application fails at MergeCells, the first title call. The last logged call
    // is that merge, so nothing after it ran.
    au::ClassFactory previous = au::registerClass(
        u"Excel.Application", [log] { return std::make_shared<Recorder>("app", log, "MergeCells"); });
    testsupport::MessageBoxRecorder boxes;
    EXPECT_FALSE(exportReadings(connection));
    au::registerClass(u"Excel.Application", previous);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(log->back(), "Range(A1:C1).MergeCells put i4:-4108 named:-3");
  }

  // fs::remove deletes only the link, not the folder it points to.
  fs::remove("Exports");
  testsupport::MessageBoxRecorder boxes;
  EXPECT_TRUE(exportReadings(connection));
  EXPECT_TRUE(boxes.boxes().empty());
  EXPECT_EQ(exportsIn(dir_).size(), 1u);
}
