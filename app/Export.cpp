/*
 * Exports the database's readings and step counts into a new spreadsheet workbook through
 * automation. exportReadings reads both tables in one read transaction. It then starts an
 * automation session, creates the spreadsheet application, adds a workbook, takes the active
 * sheet, writes the data, headers and titles, and finally makes the application visible. Each
 * block of cells goes through writeRange, and every member call goes through AutoWrap, which looks
 * the member up by name, invokes it, and on failure writes the details to the error stream and
 * shows an error box. A failed step returns at once, so no later step runs.
 */
#include "app/Export.h"

#include "app/Database.h"
#include "platform/MessageBox.h"

#include <wx/defs.h>
#include <wx/intl.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <iostream>
#include <memory>

using automation::Dispatch;
using automation::HResult;
using automation::Variant;

namespace {

// Style of the boxes after a failed call or a failed read; the "too much data" and "not installed"
// boxes do not stay on top.
constexpr long kErrorBoxStyle = wxOK | wxICON_ERROR | wxSTAY_ON_TOP;
// The spreadsheet's value for centred text, also used as "merge" (non-zero).
constexpr std::int32_t kCentre = -4108;

template <class... Values>
std::string format(const char* pattern, Values... values) {
  // A null buffer of size zero only measures: for "0x%08lx" and 255, size is 10. A size of zero or
  // less (an empty result or an encoding error) returns the pattern unformatted.
  const int size = std::snprintf(nullptr, 0, pattern, values...);
  if (size <= 0) return pattern;
  // One byte more for the terminating null that snprintf writes; the resize then drops it.
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, values...);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// Reinterprets the signed 32-bit value as unsigned so that %08lx prints its bits: -1 prints as
// ffffffff.
unsigned long code(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// A failed call: the patient is told in plain words (why, when the object
// said why), and what failed, in the automation interface's own terms, goes to
// the error stream (the log file).
void reportFailure(const std::string& details, const std::string& reason = std::string()) {
  // The technical details go to the log whatever the patient is shown.
  std::cerr << "Export: " << details << std::endl;
  // Without a reason from the object the patient is pointed to the log; with one, the reason is
  // shown in the box.
  const wxString text =
      reason.empty()
          ? wxGetTranslation("Your readings could not be exported. What went wrong is written in the file debug.log.")
          : wxGetTranslation("Your readings could not be exported: ") + wxString::FromUTF8(reason) + ".";
  platform::messageBox(text.utf8_string(), "Exporting Error", kErrorBoxStyle);
}

// Takes the object out of a result variant.
std::shared_ptr<Dispatch> take(Variant& result) {
  // The object is moved out before the variant is cleared, so the caller holds it and the same
  // variant can take the next call's result.
  std::shared_ptr<Dispatch> object = std::move(result.pdispVal);
  automation::variantClear(result);
  return object;
}

// A 1-based table of `rows` x `columns` variants; null (after an error box) when
// it cannot be made.
std::unique_ptr<automation::SafeArray> newTable(std::size_t rows, std::size_t columns) {
  std::unique_ptr<automation::SafeArray> table;
  // Each bound must fit 32 bits; each bound is {element count, lower bound 1}. Larger tables leave
  // `table` null and fall through to the box.
  if (rows <= 0xFFFFFFFFu && columns <= 0xFFFFFFFFu) {
    const automation::SafeArrayBound bounds[2] = {{static_cast<std::uint32_t>(rows), 1},
                                                  {static_cast<std::uint32_t>(columns), 1}};
    table = automation::safeArrayCreate(automation::VT_VARIANT, 2, bounds);
  }
  if (!table)
    platform::messageBox(wxGetTranslation("There is too much data to export.").utf8_string(), "Exporting Error",
                         wxOK | wxICON_ERROR);
  return table;
}

void putCell(automation::SafeArray& table, std::size_t row, std::size_t column, const Variant& value) {
  // Indices are 1-based (row, column), matching the bounds that newTable sets.
  const std::int32_t at[2] = {static_cast<std::int32_t>(row), static_cast<std::int32_t>(column)};
  automation::safeArrayPutElement(&table, at, value);
}

}  // namespace

HResult AutoWrap(int autoType, Variant* result, Dispatch* disp, const std::u16string& name,
                 const std::vector<Variant>& args) {
  // A null object shows the box as well, so every failure path here has shown one.
  if (!disp) {
    reportFailure("NULL IDispatch passed to AutoWrap()");
    return automation::E_POINTER;
  }
  // The name in narrow text serves only the messages below.
  const std::string memberName = automation::fromBstr(name);

  automation::DispId id = automation::DISPID_UNKNOWN;
  HResult hr = disp->getIDsOfNames(name, id);
  if (automation::failed(hr)) {
    reportFailure(format("IDispatch::GetIDsOfNames(\"%s\") failed w/err 0x%08lx", memberName.c_str(), code(hr)));
    return hr;
  }

  automation::DispParams params;
  params.args = args;
  // An automation property put passes its value as the named argument DISPID_PROPERTYPUT.
  if (autoType & automation::DISPATCH_PROPERTYPUT) params.namedArgs.push_back(automation::DISPID_PROPERTYPUT);

  // Clearing first means takeErrorInfo after a failure reports this call's reason, not a stale
  // one.
  automation::takeErrorInfo();  // none left from an earlier call
  hr = disp->invoke(id, static_cast<std::uint16_t>(autoType), params, result);
  if (automation::failed(hr)) {
    reportFailure(
        format("IDispatch::Invoke(\"%s\"=%08lx) failed w/err 0x%08lx", memberName.c_str(), code(id), code(hr)),
        automation::takeErrorInfo());
    return hr;
  }
  return hr;
}

HResult writeRange(Dispatch* sheet, const Variant& array, const std::string& address, const std::string& fontName,
                   int size, bool bold) {
  using automation::DISPATCH_PROPERTYGET;
  using automation::DISPATCH_PROPERTYPUT;

  Variant result;
  // Order: the range, its value, its font's name, size and boldness, then its alignment. Each
  // failure has already shown its box, and its code is passed up.
  HResult hr = AutoWrap(DISPATCH_PROPERTYGET, &result, sheet, u"Range", 1, Variant::text(address));
  if (automation::failed(hr)) return hr;
  const std::shared_ptr<Dispatch> range = take(result);

  hr = AutoWrap(DISPATCH_PROPERTYPUT, nullptr, range.get(), u"Value", 1, array);
  if (automation::failed(hr)) return hr;

  hr = AutoWrap(DISPATCH_PROPERTYGET, &result, range.get(), u"Font", 0);
  if (automation::failed(hr)) return hr;
  const std::shared_ptr<Dispatch> font = take(result);

  hr = AutoWrap(DISPATCH_PROPERTYPUT, nullptr, font.get(), u"Name", 1, Variant::text(fontName));
  if (automation::failed(hr)) return hr;
  hr = AutoWrap(DISPATCH_PROPERTYPUT, nullptr, font.get(), u"Size", 1, Variant::i4(size));
  if (automation::failed(hr)) return hr;
  hr = AutoWrap(DISPATCH_PROPERTYPUT, nullptr, font.get(), u"Bold", 1, Variant::i4(bold ? 1 : 0));
  if (automation::failed(hr)) return hr;

  return AutoWrap(DISPATCH_PROPERTYPUT, nullptr, range.get(), u"HorizontalAlignment", 1, Variant::i4(kCentre));
}

HResult writeTitle(Dispatch* sheet, const std::string& title, const std::string& mergeRange,
                   const std::string& titleCell) {
  // Both the title and its merge go through boxes on failure. MergeCells receives kCentre only as
  // a non-zero value.
  std::unique_ptr<automation::SafeArray> cells = newTable(1, 1);
  if (!cells) return automation::E_OUTOFMEMORY;
  putCell(*cells, 1, 1, Variant::text(title));
  const Variant array = Variant::array(std::move(cells));

  Variant result;
  HResult hr = AutoWrap(automation::DISPATCH_PROPERTYGET, &result, sheet, u"Range", 1, Variant::text(mergeRange));
  if (automation::failed(hr)) return hr;
  const std::shared_ptr<Dispatch> merged = take(result);
  hr = AutoWrap(automation::DISPATCH_PROPERTYPUT, nullptr, merged.get(), u"MergeCells", 1, Variant::i4(kCentre));
  if (automation::failed(hr)) return hr;

  // The title is written into one cell of the merged range, in 14-point bold.
  return writeRange(sheet, array, titleCell, "Times New Roman", 14, true);
}

namespace {

// Automation has no references to count here: objects live as long as someone
// holds them, and thread initialisation is paired by this guard.
struct AutomationSession {
  // One initialisation per session, undone when the guard leaves scope after every automation
  // object of exportReadings is released.
  AutomationSession() { automation::coInitialize(); }
  ~AutomationSession() { automation::coUninitialize(); }
};

// The readings and step counts of the database, read together as they stand
// at one moment. False, after the error box, when they cannot be read: a
// workbook without them would say that there are none.
bool readTables(sqlite3* connection, std::vector<Message>& glucose, std::vector<ExerciseEntry>& exercise) {
  // Without a connection there is nothing to read: both lists stay empty and the sheet gets
  // headers and titles only.
  if (!connection) return true;
  // One read transaction, so both tables come from the same moment; a failed commit yields the
  // reason shown below.
  Transaction reading(connection, Transaction::Kind::Read);
  glucose = GlucoseTable::getAll(connection)->getRows();
  exercise = ExerciseTable::getAll(connection)->getRows<ExerciseEntry>();
  if (reading.commit()) return true;
  const std::string reason = plainReason(reading.failure());
  std::cerr << "Export: the readings cannot be read: " << reason << std::endl;
  platform::messageBox(
      wxGetTranslation("Your readings could not be exported: ").utf8_string() + reason + ".", "Exporting Error",
      kErrorBoxStyle);
  return false;
}

HResult writeGlucose(Dispatch* sheet, const std::vector<Message>& rows) {
  // Three columns per reading: text, script and groupId. The range starts at row 3, below the
  // title in row 1 and the headers in row 2, so 5 readings fill A3:C7.
  std::unique_ptr<automation::SafeArray> table = newTable(rows.size(), 3);
  if (!table) return automation::E_OUTOFMEMORY;
  // Newest first: the last row of the table goes to the first row of the array.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Reversed index: i = 0 takes the last row of `rows`.
    const Message& reading = rows[rows.size() - 1 - i];
    putCell(*table, i + 1, 1, Variant::text(reading.getText()));
    putCell(*table, i + 1, 2, Variant::text(reading.getScript()));
    putCell(*table, i + 1, 3, Variant::integer(reading.groupId));
  }
  return writeRange(sheet, Variant::array(std::move(table)), "A3:C" + std::to_string(rows.size() + 2),
                    "Times New Roman", 12, false);
}

HResult writeExercise(Dispatch* sheet, const std::vector<ExerciseEntry>& rows) {
  // Four array rows per entry. For 3 entries the array has 12 rows, entries sit at array rows 1, 5
  // and 9 (sheet rows 3, 7 and 11), and the range is E3:F14.
  std::unique_ptr<automation::SafeArray> table = newTable(rows.size() * 4, 2);
  if (!table) return automation::E_OUTOFMEMORY;
  // Newest first, one entry every fourth row; the rows between stay empty.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const ExerciseEntry& entry = rows[rows.size() - 1 - k];
    putCell(*table, 4 * k + 1, 1, Variant::text(entry.date));
    putCell(*table, 4 * k + 1, 2, Variant::integer(entry.totalSteps));
  }
  return writeRange(sheet, Variant::array(std::move(table)), "E3:F" + std::to_string(rows.size() * 4 + 2),
                    "Times New Roman", 12, false);
}

HResult writeHeaders(Dispatch* sheet, const std::vector<std::string>& names, const std::string& address) {
  // One row with one column per name, so the address must span exactly names.size() cells.
  std::unique_ptr<automation::SafeArray> table = newTable(1, names.size());
  if (!table) return automation::E_OUTOFMEMORY;
  for (std::size_t i = 0; i < names.size(); ++i) putCell(*table, 1, i + 1, Variant::text(names[i]));
  return writeRange(sheet, Variant::array(std::move(table)), address, "Times New Roman", 12, true);
}

}  // namespace

bool exportReadings(sqlite3* connection) {
  using automation::DISPATCH_PROPERTYGET;
  std::vector<Message> glucose;
  std::vector<ExerciseEntry> exercise;
  // The tables are read before automation starts, so a failed read never opens the spreadsheet.
  if (!readTables(connection, glucose, exercise)) return false;

  AutomationSession session;

  automation::Clsid clsid;
  std::shared_ptr<Dispatch> app;
  // A failure of either the lookup or the creation is reported as the spreadsheet not being
  // installed.
  if (automation::failed(automation::clsidFromProgId(u"Excel.Application", clsid)) ||
      automation::failed(automation::coCreateInstance(clsid, automation::CLSCTX_LOCAL_SERVER, app))) {
    platform::messageBox(
        wxGetTranslation("You do not have Microsoft Excel installed. Please install it before trying again.")
            .utf8_string(),
        "Exporting Error", wxOK | wxICON_ERROR);
    return false;
  }

  Variant result;
  // Add, called as a property get, returns the new workbook; the writes then go to the
  // application's active sheet.
  if (automation::failed(AutoWrap(DISPATCH_PROPERTYGET, &result, app.get(), u"Workbooks", 0))) return false;
  const std::shared_ptr<Dispatch> books = take(result);
  if (automation::failed(AutoWrap(DISPATCH_PROPERTYGET, &result, books.get(), u"Add", 0))) return false;
  const std::shared_ptr<Dispatch> book = take(result);
  if (automation::failed(AutoWrap(DISPATCH_PROPERTYGET, &result, app.get(), u"ActiveSheet", 0))) return false;
  const std::shared_ptr<Dispatch> sheet = take(result);

  // Each failure has shown its box already.
  const auto step = [](HResult hr) { return automation::succeeded(hr); };
  // The data first, then the headers and the titles over them.
  if (!step(writeGlucose(sheet.get(), glucose))) return false;
  if (!step(writeExercise(sheet.get(), exercise))) return false;
  if (!step(writeHeaders(sheet.get(), {"Date", "Time", "Level"}, "A2:C2"))) return false;
  if (!step(writeHeaders(sheet.get(), {"Date", "Steps"}, "E2:F2"))) return false;
  if (!step(writeTitle(sheet.get(), "Glucose", "A1:C1", "A1"))) return false;
  if (!step(writeTitle(sheet.get(), "Exercise", "E1:F1", "E1"))) return false;

  // The application is made visible only after every write has succeeded; the result is whether
  // that last call worked.
  return automation::succeeded(
      AutoWrap(automation::DISPATCH_PROPERTYPUT, nullptr, app.get(), u"Visible", 1, Variant::i4(1)));
}
