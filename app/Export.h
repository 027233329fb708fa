#pragma once
// Filling a spreadsheet through automation: one call with its error box, and
// the range and title writes of the workbook export (Frame::onExportToExcel).

#include "platform/Automation.h"

#include <string>
#include <type_traits>
#include <vector>

namespace automation = platform::automation;

// One automation call: `autoType` is automation::DISPATCH_PROPERTYGET,
// DISPATCH_PROPERTYPUT or DISPATCH_METHOD, `result` receives the call's value
// (may be null), `args` are the arguments last first. On failure a plain error
// box is shown, the call and its result code are written to the error stream,
// and the failing result code is returned; the caller abandons what it was doing.
automation::HResult AutoWrap(int autoType, automation::Variant* result, automation::Dispatch* disp,
                             const std::u16string& name, const std::vector<automation::Variant>& args);

// The same with the arguments counted and listed in place, last first:
// AutoWrap(DISPATCH_PROPERTYPUT, nullptr, range, u"Value", 1, array).
template <class... Args>
automation::HResult AutoWrap(int autoType, automation::Variant* result, automation::Dispatch* disp,
                             const std::u16string& name, int cArgs, const Args&... args) {
  static_assert((std::is_same_v<Args, automation::Variant> && ...), "arguments are variants");
  if (cArgs != static_cast<int>(sizeof...(Args))) return automation::E_INVALIDARG;
  return AutoWrap(autoType, result, disp, name, std::vector<automation::Variant>{args...});
}

// Fills the range at `address` of `sheet` from `array` and gives it the font,
// its size, bold or not, and centred text. Returns the first failing result.
automation::HResult writeRange(automation::Dispatch* sheet, const automation::Variant& array,
                               const std::string& address, const std::string& fontName, int size, bool bold);

// Merges `mergeRange` and writes `title` into `titleCell` in 14-point bold
// "Times New Roman", centred. Returns the first failing result.
automation::HResult writeTitle(automation::Dispatch* sheet, const std::string& title, const std::string& mergeRange,
                               const std::string& titleCell);

struct sqlite3;

// The workbook export: copies the glucose readings and the step counts of the
// database into a new workbook of "Excel.Application", newest first, formats
// the two tables and shows the workbook. Returns true once it is shown; on any
// failure an error box has been shown, the export is abandoned and nothing else
// changes. Both tables are read before anything is written: when they cannot be
// read, the box says why and no workbook is made. A null connection exports
// empty tables.
bool exportReadings(sqlite3* connection);
