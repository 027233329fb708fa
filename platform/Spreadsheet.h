#pragma once
// The spreadsheet writer behind the program id "Excel.Application": an
// automation object model of an application, its workbooks, their sheets,
// ranges by A1 address and fonts, kept in memory and written as .xlsx files.
//
// Members (names compare without regard to case):
//   Application: Workbooks (get), ActiveWorkbook (get), ActiveSheet (get),
//                Visible (get, put)
//   Workbooks:   Add (get or method: a new workbook with one sheet, which
//                becomes the active workbook), Count (get)
//   Workbook:    ActiveSheet (get), FullName (get: the file written, or "")
//   Worksheet:   Range (get: one A1 address, or two whose span is taken)
//   Range:       Value (get, put), Font (get), HorizontalAlignment (get, put),
//                MergeCells (get, put), NumberFormat (get, put)
//   Font:        Name, Size, Bold (get, put)
//
// Putting Visible to a non-zero value writes every workbook of the application
// not written yet into the folder "Exports" of the working directory (made when
// missing), each under a new name built from the date and time; no earlier file
// is ever replaced. Each written file is then opened with the desktop's default
// program for workbooks, unless the environment variable PARLEX_EXPORT_NO_OPEN
// is set; when the desktop has none, or it cannot be started, a box says where
// the file was saved (and the reason goes to the error stream).
// A workbook that cannot be written makes the put fail and leaves no file.
// Each file is written beside its name and appears under it only once it is
// whole (platform::WholeFile): an export cut short by a kill leaves no part
// of a workbook under a workbook's name.
//
// Values: putting a single value fills every cell of the range; an array of one
// or two dimensions fills the range from its top-left cell, row by row, and the
// cells of the range that the array does not reach become empty. A range whose
// end lies before its start (as "A3:C2") holds no cells: every put on it
// succeeds and changes nothing.
//
// A text put into a cell is taken as the spreadsheet program takes a typed
// entry, in the forms that cannot be meant as text: a date as the program
// writes dates ("2024-07-24") becomes a date cell shown as "yyyy-mm-dd", a
// time of day as it writes times ("08:20:00") a time cell shown as
// "hh:mm:ss", and a plain whole number of up to 11 digits ("120", "-42") a
// number. Its Value then reads back as a date (VT_DATE) or a number (VT_R8).
// Every other text stays text ("1-2", "2024-7-24", "8:20", "007", "1.5").

#include "platform/Automation.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {
namespace spreadsheet {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

// Horizontal alignments, as the automation values name them.
constexpr int xlHAlignGeneral = 1;
constexpr int xlHAlignFill = 5;
constexpr int xlHAlignCenterAcrossSelection = 7;
constexpr int xlHAlignCenter = -4108;
constexpr int xlHAlignDistributed = -4117;
constexpr int xlHAlignJustify = -4130;
constexpr int xlHAlignLeft = -4131;
constexpr int xlHAlignRight = -4152;

// A block of cells, zero-based and inclusive. Empty when an end lies before
// its start.
struct CellRange {
  int firstRow = 0;
  int firstColumn = 0;
  int lastRow = 0;
  int lastColumn = 0;

  bool empty() const { return lastRow < firstRow || lastColumn < firstColumn; }
  long long cellCount() const {
    return empty() ? 0 : static_cast<long long>(lastRow - firstRow + 1) * (lastColumn - firstColumn + 1);
  }
};

// Parses "B7", "$B$7", "A3:C5" (letters in either case). False for anything
// else, and for cells beyond the last row or column.
bool parseRange(const std::string& address, CellRange& out);

// The name of the n-th file written at `when` (n from 1): "Parlex-2026-12-15_15-51-31.xlsx",
// then "Parlex-2026-12-15_15-51-31-2.xlsx" and so on.
std::string exportFileName(const std::tm& when, int n);

// The folder exports are written into: "Exports" in the working directory.
std::filesystem::path exportFolder();

// A new application object with no workbooks.
std::shared_ptr<automation::Dispatch> createApplication();

}  // namespace spreadsheet
}  // namespace platform
