/*
 * Exercises an automation layer that stands in for a dispatch-based spreadsheet object model:
 * variants and two-dimensional safe arrays, UTF-8 and UTF-16 conversion, A1 address parsing, class
 * registration by program id, and the application, sheet, range and font members. The helpers in
 * the anonymous namespace call members by name: they look up the id with getIDsOfNames and then
 * invoke. newSheet gives each test its own application with one new workbook. Putting Visible to 1
 * writes the workbook into an Exports folder under the working directory, so those tests first
 * switch into a temporary folder. The killed-export test runs exportAWorkbook in a child process
 * that is killed past a byte count, then checks what stays in Exports.
 */
#include "platform/Automation.h"
#include "platform/Spreadsheet.h"

#include "support/KilledWrites.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>

namespace au = platform::automation;
namespace ss = platform::spreadsheet;
using au::Variant;
namespace fs = std::filesystem;

namespace {

// Exports never open a desktop application from a test, whatever the runner's
// environment says.
const bool kExportsStayClosed = ::setenv("PARLEX_EXPORT_NO_OPEN", "1", 1) == 0;

// Calls a member by name; the arguments are given in call order.
au::HResult call(au::Dispatch* object, std::uint16_t flags, const char16_t* name, std::vector<Variant> args,
                 Variant* result = nullptr) {
  // The id starts unknown, and a failed name lookup is returned as it is, without an invoke.
  au::DispId id = au::DISPID_UNKNOWN;
  const au::HResult hr = object->getIDsOfNames(name, id);
  if (au::failed(hr)) return hr;
  au::DispParams params;
  // Dispatch parameters hold arguments last first, so the call-order list is reversed here. For
  // example, put(range, "Value", v, {a}) builds {a, v}, which becomes {v, a}.
  params.args.assign(args.rbegin(), args.rend());
  // A property put must carry the named argument DISPID_PROPERTYPUT; the test of call errors shows
  // that leaving it out gives DISP_E_PARAMNOTFOUND.
  if (flags & au::DISPATCH_PROPERTYPUT) params.namedArgs.push_back(au::DISPID_PROPERTYPUT);
  return object->invoke(id, flags, params, result);
}

// Reads a member that must yield an object; the member name goes into the failure message, and
// EXPECT rather than ASSERT lets the test go on.
std::shared_ptr<au::Dispatch> get(au::Dispatch* object, const char16_t* name, std::vector<Variant> args = {}) {
  Variant result;
  EXPECT_EQ(call(object, au::DISPATCH_PROPERTYGET, name, std::move(args), &result), au::S_OK) << au::fromBstr(name);
  EXPECT_EQ(result.vt, au::VT_DISPATCH);
  return result.pdispVal;
}

// The value is appended after any index arguments, so after the reversal in call it is the first
// parameter, the one the named put argument refers to.
au::HResult put(au::Dispatch* object, const char16_t* name, Variant value, std::vector<Variant> args = {}) {
  args.push_back(std::move(value));
  return call(object, au::DISPATCH_PROPERTYPUT, name, std::move(args));
}

// Returns the variant as read, of whatever type; callers check vt themselves.
Variant value(au::Dispatch* object, const char16_t* name) {
  Variant result;
  EXPECT_EQ(call(object, au::DISPATCH_PROPERTYGET, name, {}, &result), au::S_OK);
  return result;
}

// Each bound is {element count, lower bound}, so rows and columns start at 1. For example,
// table(2, 3) takes rows 1..2 and columns 1..3.
std::unique_ptr<au::SafeArray> table(std::uint32_t rows, std::uint32_t columns) {
  const au::SafeArrayBound bounds[2] = {{rows, 1}, {columns, 1}};
  return au::safeArrayCreate(au::VT_VARIANT, 2, bounds);
}

// ASSERT inside this void helper returns only from putCell; the calling test goes on after a
// failure.
void putCell(au::SafeArray* array, std::int32_t row, std::int32_t column, const Variant& v) {
  const std::int32_t at[2] = {row, column};
  ASSERT_EQ(au::safeArrayPutElement(array, at, v), au::S_OK);
}

// Keeps the application next to its active sheet, because members such as Visible and
// ActiveWorkbook are reached from the application.
struct Sheet {
  std::shared_ptr<au::Dispatch> app;
  std::shared_ptr<au::Dispatch> sheet;
};

// Program id to class id, then a local-server instance, then Workbooks.Add, whose result is
// dropped; ActiveSheet is read after the Add, so the sheet belongs to the workbook just added.
Sheet newSheet() {
  Sheet s;
  au::Clsid clsid;
  EXPECT_EQ(au::clsidFromProgId(u"Excel.Application", clsid), au::S_OK);
  EXPECT_EQ(au::coCreateInstance(clsid, au::CLSCTX_LOCAL_SERVER, s.app), au::S_OK);
  auto books = get(s.app.get(), u"Workbooks");
  get(books.get(), u"Add");
  s.sheet = get(s.app.get(), u"ActiveSheet");
  return s;
}

// A missing folder gives an empty set instead of a filesystem exception; the set is ordered, so
// listings compare directly.
std::set<fs::path> filesIn(const fs::path& dir) {
  std::set<fs::path> out;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path());
  return out;
}

}  // namespace

TEST(AutomationVariant, ArraysAreOneBasedTwoDimensionalAndCopiedDeeply) {
  auto array = table(2, 3);
  ASSERT_TRUE(array);
  putCell(array.get(), 1, 1, Variant::text("a"));
  putCell(array.get(), 2, 3, Variant::integer(7));
  // Each index lies one step outside a bound: row 0 or column 0 is below the lower bound 1, row 3
  // is past 2 rows, and column 4 is past 3 columns.
  for (auto [row, column] : {std::pair{0, 1}, {1, 0}, {3, 1}, {1, 4}}) {
    const std::int32_t at[2] = {row, column};
    EXPECT_EQ(au::safeArrayPutElement(array.get(), at, Variant()), au::DISP_E_BADINDEX) << row << "," << column;
  }

  Variant original = Variant::array(std::move(array));
  EXPECT_EQ(original.vt, au::VT_ARRAY | au::VT_VARIANT);
  // Copying the variant copies the array: the change made through the copy must not show in the
  // original below.
  Variant copy = original;
  putCell(copy.parray.get(), 1, 1, Variant::text("changed"));

  Variant cell;
  const std::int32_t first[2] = {1, 1};
  ASSERT_EQ(au::safeArrayGetElement(original.parray.get(), first, cell), au::S_OK);
  EXPECT_EQ(au::fromBstr(cell.bstrVal), "a");
  const std::int32_t last[2] = {2, 3};
  // The copy still holds the integer put before copying, so the copy carried the contents as well
  // as the shape.
  ASSERT_EQ(au::safeArrayGetElement(copy.parray.get(), last, cell), au::S_OK);
  EXPECT_EQ(cell.vt, au::VT_INT);
  EXPECT_EQ(cell.lVal, 7);

  // Clearing resets the type to empty and drops the array pointer.
  au::variantClear(original);
  EXPECT_EQ(original.vt, au::VT_EMPTY);
  EXPECT_FALSE(original.parray);

  // Only two-dimensional arrays of VT_VARIANT are made: three dimensions are refused, and so is a
  // VT_I4 element type.
  const au::SafeArrayBound three[3] = {{1, 1}, {1, 1}, {1, 1}};
  EXPECT_FALSE(au::safeArrayCreate(au::VT_VARIANT, 3, three));
  EXPECT_FALSE(au::safeArrayCreate(au::VT_I4, 2, three));
  // 0xFFFFFFFF rows times 0xFFFFFFFF columns cannot be counted or allocated, so creation must fail
  // rather than wrap.
  const au::SafeArrayBound huge[2] = {{0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 1}};
  EXPECT_FALSE(au::safeArrayCreate(au::VT_VARIANT, 2, huge));
  EXPECT_TRUE(table(0, 3)) << "an array without rows is an array";
}

TEST(AutomationText, Utf8AndUtf16RoundTripAndMalformedInputIsReplaced) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"Glucose", u"Glucose"},
      {"Gl\xC3\xBCkose \xE2\x82\xAC", u"Gl\u00FCkose \u20AC"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(au::toBstr(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(au::fromBstr(c.utf16), c.utf8) << c.utf8;
  }
  // Each byte that starts no valid sequence becomes one U+FFFD, and decoding goes on with the next
  // byte.
  EXPECT_EQ(au::toBstr("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(au::toBstr("a\xC3"), u"a\uFFFD") << "truncated sequence at the end";
  EXPECT_EQ(au::toBstr("\xC0\xAF"), u"\uFFFD") << "overlong form";
  EXPECT_EQ(au::toBstr("\xED\xA0\x80"), u"\uFFFD") << "encoded surrogate";
  // A high surrogate with no low surrogate after it becomes the replacement character's UTF-8
  // form, and the following x is kept.
  EXPECT_EQ(au::fromBstr(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx") << "lone surrogate";
}

// A parsed range is zero-based {firstRow, firstColumn, lastRow, lastColumn}. For example, "E3:F10"
// gives rows 2..9 and columns E=4..F=5, and "$" marks are accepted and ignored. XFD1048576 is the
// largest cell that parses, 16383 and 1048575 zero-based; one more column (XFE) or one more row
// fails.
TEST(Spreadsheet, ParsesA1Addresses) {
  struct Case {
    const char* address;
    bool ok;
    ss::CellRange range;
  } cases[] = {
      {"A1", true, {0, 0, 0, 0}},
      {"b7", true, {6, 1, 6, 1}},
      {"$C$3", true, {2, 2, 2, 2}},
      {"A3:C5", true, {2, 0, 4, 2}},
      {"A3:C2", true, {2, 0, 1, 2}},
      {"E3:F10", true, {2, 4, 9, 5}},
      {"XFD1048576", true, {1048575, 16383, 1048575, 16383}},
      {"", false, {}},
      {"A0", false, {}},
      {"3A", false, {}},
      {"A1:", false, {}},
      {"A1:B", false, {}},
      {"A1 ", false, {}},
      {"XFE1", false, {}},
      {"A1048577", false, {}},
      {"A1:B2:C3", false, {}},
  };
  for (const Case& c : cases) {
    ss::CellRange r;
    ASSERT_EQ(ss::parseRange(c.address, r), c.ok) << c.address;
    if (!c.ok) continue;
    EXPECT_EQ(r.firstRow, c.range.firstRow) << c.address;
    EXPECT_EQ(r.firstColumn, c.range.firstColumn) << c.address;
    EXPECT_EQ(r.lastRow, c.range.lastRow) << c.address;
    EXPECT_EQ(r.lastColumn, c.range.lastColumn) << c.address;
  }
  // A range whose last row comes before its first still parses, but it is empty and counts no
  // cells.
  ss::CellRange reversed;
  ASSERT_TRUE(ss::parseRange("A3:C2", reversed));
  EXPECT_TRUE(reversed.empty());
  EXPECT_EQ(reversed.cellCount(), 0);
}

TEST(AutomationClasses, ProgramIdsFindTheSpreadsheetWriterOnly) {
  EXPECT_EQ(au::coInitialize(), au::S_OK);
  au::Clsid clsid;
  // Program ids are matched without regard to case, and a program id with no registered class
  // gives CO_E_CLASSSTRING.
  EXPECT_EQ(au::clsidFromProgId(u"excel.application", clsid), au::S_OK);
  EXPECT_EQ(au::clsidFromProgId(u"Word.Application", clsid), au::CO_E_CLASSSTRING);

  std::shared_ptr<au::Dispatch> object;
  // An unknown program id given straight to coCreateInstance gives REGDB_E_CLASSNOTREG and leaves
  // the pointer empty.
  EXPECT_EQ(au::coCreateInstance(u"no.such.class", au::CLSCTX_LOCAL_SERVER, object), au::REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(object);

  // Removing the class makes the program id unknown; restoring it brings it back.
  au::ClassFactory previous = au::registerClass(u"Excel.Application", {});
  // registerClass returns the factory it replaces, and an empty factory removes the class. The old
  // one must be put back, because registration goes through free functions and newSheet in later
  // tests of this process looks up the same program id.
  ASSERT_TRUE(previous);
  EXPECT_EQ(au::clsidFromProgId(u"Excel.Application", clsid), au::CO_E_CLASSSTRING);
  au::registerClass(u"Excel.Application", previous);
  ASSERT_EQ(au::clsidFromProgId(u"Excel.Application", clsid), au::S_OK);
  EXPECT_EQ(au::coCreateInstance(clsid, au::CLSCTX_LOCAL_SERVER, object), au::S_OK);
  EXPECT_TRUE(object);
  au::coUninitialize();
}

TEST(Spreadsheet, ReportsCallErrorsAsResults) {
  Sheet s = newSheet();
  au::Dispatch* app = s.app.get();
  au::DispId id = 0;
  // Unknown names fail at lookup, while name matching ignores case; an id that was never handed
  // out fails at invoke.
  EXPECT_EQ(app->getIDsOfNames(u"NoSuchMember", id), au::DISP_E_UNKNOWNNAME);
  EXPECT_EQ(app->getIDsOfNames(u"workbooks", id), au::S_OK) << "names ignore case";
  EXPECT_EQ(app->invoke(999, au::DISPATCH_PROPERTYGET, {}, nullptr), au::DISP_E_MEMBERNOTFOUND);

  // Workbooks can only be read, so a put on it is refused as not found rather than as a type
  // error.
  EXPECT_EQ(put(app, u"Workbooks", Variant::i4(1)), au::DISP_E_MEMBERNOTFOUND) << "a read-only member";
  au::DispParams noName;
  noName.args.push_back(Variant::i4(1));
  ASSERT_EQ(app->getIDsOfNames(u"Visible", id), au::S_OK);
  // The same put as the helper makes, but without the named DISPID_PROPERTYPUT argument.
  EXPECT_EQ(app->invoke(id, au::DISPATCH_PROPERTYPUT, noName, nullptr), au::DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(put(app, u"Visible", Variant::text("yes")), au::DISP_E_TYPEMISMATCH);

  Variant result;
  au::Dispatch* sheet = s.sheet.get();
  // Each case is an error of a different kind: an address that does not parse is raised as an
  // exception, an address that is not text is a type mismatch, and no address at all is a wrong
  // parameter count.
  EXPECT_EQ(call(sheet, au::DISPATCH_PROPERTYGET, u"Range", {Variant::text("A0")}, &result), au::DISP_E_EXCEPTION);
  EXPECT_EQ(call(sheet, au::DISPATCH_PROPERTYGET, u"Range", {Variant::i4(1)}, &result), au::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(call(sheet, au::DISPATCH_PROPERTYGET, u"Range", {}, &result), au::DISP_E_BADPARAMCOUNT);

  auto range = get(sheet, u"Range", {Variant::text("A1")});
  auto font = get(range.get(), u"Font");
  // Values of the right type but out of range, a font size of 0 or an unknown alignment code, are
  // exceptions; an object put as a cell value is a type mismatch.
  EXPECT_EQ(put(font.get(), u"Size", Variant::i4(0)), au::DISP_E_EXCEPTION);
  EXPECT_EQ(put(range.get(), u"HorizontalAlignment", Variant::i4(12345)), au::DISP_E_EXCEPTION);
  EXPECT_EQ(put(range.get(), u"Value", Variant::dispatch(s.app)), au::DISP_E_TYPEMISMATCH);
}

TEST(Spreadsheet, RangesTakeValuesFormatsAndMerges) {
  Sheet s = newSheet();
  au::Dispatch* sheet = s.sheet.get();

  // A 2 x 2 array into a 3 x 3 range: the cells the array does not reach are emptied.
  auto all = get(sheet, u"Range", {Variant::text("A1:C3")});
  // Fills all nine cells first, so the emptied cells below prove they were overwritten and not
  // merely left unset.
  ASSERT_EQ(put(all.get(), u"Value", Variant::text("old")), au::S_OK);
  auto array = table(2, 2);
  putCell(array.get(), 1, 1, Variant::text("x"));
  putCell(array.get(), 2, 2, Variant::integer(42));
  // A 2 x 2 array put into a 3 x 3 range: only (1,1) and (2,2) are set, and every other cell of
  // the range becomes empty.
  ASSERT_EQ(put(all.get(), u"Value", Variant::array(std::move(array))), au::S_OK);
  // Reading Value of a range of several cells yields a one-based array of variants, indexed like
  // the array that was put.
  Variant cells = value(all.get(), u"Value");
  ASSERT_EQ(cells.vt, au::VT_ARRAY | au::VT_VARIANT);
  auto cellAt = [&](std::int32_t row, std::int32_t column) {
    Variant v;
    const std::int32_t at[2] = {row, column};
    EXPECT_EQ(au::safeArrayGetElement(cells.parray.get(), at, v), au::S_OK);
    return v;
  };
  EXPECT_EQ(au::fromBstr(cellAt(1, 1).bstrVal), "x");
  EXPECT_EQ(cellAt(2, 2).lVal, 42);
  EXPECT_EQ(cellAt(1, 2).vt, au::VT_EMPTY);
  EXPECT_EQ(cellAt(3, 3).vt, au::VT_EMPTY);

  // A reversed range holds no cells: puts succeed and change nothing.
  auto none = get(sheet, u"Range", {Variant::text("A3:C2")});
  EXPECT_EQ(put(none.get(), u"Value", Variant::array(table(0, 3))), au::S_OK);
  EXPECT_EQ(put(none.get(), u"Value", Variant::text("y")), au::S_OK);
  // Every put on the empty range succeeds and touches no cell; A2 below lies between its first row
  // 3 and last row 2, and it must still be empty.
  EXPECT_EQ(put(none.get(), u"MergeCells", Variant::i4(-4108)), au::S_OK);
  EXPECT_EQ(value(get(sheet, u"Range", {Variant::text("A2")}).get(), u"Value").vt, au::VT_EMPTY);

  // Merging keeps the top-left value only; fonts and alignment read back.
  auto row = get(sheet, u"Range", {Variant::text("A2:C2")});
  ASSERT_EQ(put(row.get(), u"Value", Variant::text("z")), au::S_OK);
  ASSERT_EQ(put(row.get(), u"MergeCells", Variant::i4(-4108)), au::S_OK);
  // The merge flag reads back as -1 after a put of -4108, and Bold reads -1 after a put of 1:
  // flags read back as -1.
  EXPECT_EQ(value(row.get(), u"MergeCells").lVal, -1);
  // After the merge, only the top-left cell A2 keeps "z"; B2, which also held "z", is emptied.
  EXPECT_EQ(au::fromBstr(value(get(sheet, u"Range", {Variant::text("A2")}).get(), u"Value").bstrVal), "z");
  EXPECT_EQ(value(get(sheet, u"Range", {Variant::text("B2")}).get(), u"Value").vt, au::VT_EMPTY);

  auto font = get(row.get(), u"Font");
  ASSERT_EQ(put(font.get(), u"Name", Variant::text("Times New Roman")), au::S_OK);
  ASSERT_EQ(put(font.get(), u"Size", Variant::i4(14)), au::S_OK);
  ASSERT_EQ(put(font.get(), u"Bold", Variant::i4(1)), au::S_OK);
  ASSERT_EQ(put(row.get(), u"HorizontalAlignment", Variant::i4(ss::xlHAlignCenter)), au::S_OK);
  // C2 is read on its own, so the font and alignment must have been set on every cell of A2:C2 and
  // not only on the first. The size reads back as a double.
  auto c2 = get(sheet, u"Range", {Variant::text("C2")});
  auto c2font = get(c2.get(), u"Font");
  EXPECT_EQ(au::fromBstr(value(c2font.get(), u"Name").bstrVal), "Times New Roman");
  EXPECT_EQ(value(c2font.get(), u"Size").dblVal, 14);
  EXPECT_EQ(value(c2font.get(), u"Bold").lVal, -1);
  EXPECT_EQ(value(c2.get(), u"HorizontalAlignment").lVal, ss::xlHAlignCenter);
}

TEST(Spreadsheet, ExportFileNamesCarryDateAndTimeAndACounter) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 5;
  when.tm_hour = 9;
  when.tm_min = 7;
  when.tm_sec = 3;
  // tm_year counts from 1900 and tm_mon from 0, so month 11 prints as 12. Counter 1 adds no
  // suffix, and counter 2 adds "-2" before the extension.
  EXPECT_EQ(ss::exportFileName(when, 1), "Parlex-2026-12-05_09-07-03.xlsx");
  EXPECT_EQ(ss::exportFileName(when, 2), "Parlex-2026-12-05_09-07-03-2.xlsx");
}

TEST(Spreadsheet, VisibleWritesEachWorkbookToANewFileInExports) {
  testsupport::TempDir dir;
  // Exports is resolved against the working directory, so the test moves into a temporary folder
  // for its duration.
  testsupport::ScopedCwd cwd(dir.path());

  // Files already there under the names the next exports would take stay as they are.
  const std::time_t now = std::time(nullptr);
  // Files with counter 1 for this second and the next two take the names that exports made now
  // would want, so each export must choose another name, for example by counter, rather than
  // overwrite.
  fs::create_directory("Exports");
  for (int ahead = 0; ahead < 3; ++ahead) {
    const std::time_t t = now + ahead;
    std::tm when{};
    localtime_r(&t, &when);
    testsupport::writeFile((fs::path("Exports") / ss::exportFileName(when, 1)).string(), "earlier");
  }
  const std::set<fs::path> before = filesIn("Exports");

  std::set<std::string> written;
  for (int i = 0; i < 2; ++i) {
    Sheet s = newSheet();
    ASSERT_EQ(put(get(s.sheet.get(), u"Range", {Variant::text("A1")}).get(), u"Value", Variant::integer(i)), au::S_OK);
    // Before it is made visible, the workbook has no file, so FullName is empty.
    EXPECT_EQ(value(get(s.app.get(), u"ActiveWorkbook").get(), u"FullName").bstrVal, u"");
    ASSERT_EQ(put(s.app.get(), u"Visible", Variant::i4(1)), au::S_OK);
    const std::string path = au::fromBstr(value(get(s.app.get(), u"ActiveWorkbook").get(), u"FullName").bstrVal);
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_EQ(fs::canonical(fs::path(path).parent_path()), fs::canonical("Exports"));
    // An xlsx workbook is a zip package, and every zip starts with the bytes "PK".
    EXPECT_EQ(testsupport::readFile(path).substr(0, 2), "PK") << "a zip package";
    written.insert(path);
    // Making it visible again writes nothing more.
    ASSERT_EQ(put(s.app.get(), u"Visible", Variant::i4(1)), au::S_OK);
  }
  EXPECT_EQ(written.size(), 2u);
  // Exactly one new file per workbook, and none of the files already there was replaced, as the
  // loop below checks.
  EXPECT_EQ(filesIn("Exports").size(), before.size() + 2);
  for (const fs::path& p : before) EXPECT_EQ(testsupport::readFile(p.string()), "earlier") << p;
}

TEST(Spreadsheet, AnExportFolderThatCannotBeWrittenFailsTheVisiblePutAndLeavesNoFile) {
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd(dir.path());
  // A regular file named Exports stands where the folder would be created, so the export cannot
  // make its folder.
  testsupport::writeFile("Exports", "a file where the folder should be");
  Sheet s = newSheet();
  const au::HResult hr = put(s.app.get(), u"Visible", Variant::i4(1));
  EXPECT_TRUE(au::failed(hr));
  // A failed put leaves Visible at 0, and the file standing in the way is not touched.
  EXPECT_EQ(value(s.app.get(), u"Visible").lVal, 0);
  EXPECT_EQ(testsupport::readFile("Exports"), "a file where the folder should be");

  // A folder in which no file can be made, whoever runs the test.
  fs::remove("Exports");
  fs::create_directory_symlink("/proc", "Exports");
  EXPECT_TRUE(au::failed(put(s.app.get(), u"Visible", Variant::i4(1))));

  if (geteuid() == 0) return;  // permissions do not bind the superuser
  fs::remove("Exports");
  fs::create_directory("Exports");
  // Read and execute without write: listing works, but no file can be created in the folder.
  fs::permissions("Exports", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(au::failed(put(s.app.get(), u"Visible", Variant::i4(1))));
  fs::permissions("Exports", fs::perms::owner_all);
  // The refused put left nothing in the folder, not even a partial file.
  EXPECT_TRUE(filesIn("Exports").empty());
}

namespace {

// Exports one workbook of a few readings into Exports/, as the program does.
void exportAWorkbook() {
  Sheet s = newSheet();
  auto range = get(s.sheet.get(), u"Range", {Variant::text("A1:C3")});
  auto array = table(3, 3);
  for (std::int32_t row = 1; row <= 3; ++row) {
    // The first two columns are texts in date and time form, which a put turns into dates and
    // times, as the last test of this file shows.
    putCell(array.get(), row, 1, Variant::text("2026-12-0" + std::to_string(row)));
    putCell(array.get(), row, 2, Variant::text("07:05:00"));
    putCell(array.get(), row, 3, Variant::integer(100 + row));
  }
  // Return codes are not checked here: in the killed child the process may die during either put,
  // and in the final run the listing afterwards checks the result.
  put(range.get(), u"Value", Variant::array(std::move(array)));
  put(s.app.get(), u"Visible", Variant::i4(1));
}

// What Exports/ holds: every workbook is whole, and anything else is hidden
// and no workbook by its name. Returns the number of workbooks.
std::size_t expectOnlyWholeWorkbooks() {
  std::size_t workbooks = 0;
  for (const fs::path& file : filesIn("Exports")) {
    const std::string name = file.filename().string();
    // Each .xlsx must be a complete zip. Anything else must be a hidden .part file, so a partial
    // workbook can never carry a workbook's name.
    if (file.extension() == ".xlsx") {
      ++workbooks;
      EXPECT_TRUE(testsupport::isWholeZip(file.string()))
          << name << " is a part of a workbook (" << fs::file_size(file) << " bytes)";
    } else {
      // name is never empty here, because it comes from an existing directory entry.
      EXPECT_EQ(name[0], '.') << name;
      EXPECT_EQ(file.extension(), ".part") << name;
    }
  }
  return workbooks;
}

}  // namespace

// A kill at any point of an export (here at the first write of any file of
// the process past a number of bytes: the parts that the writer puts
// together, then the workbook itself) leaves no part of a workbook under a
// workbook's name; what it leaves beside goes with the next export.
TEST(SpreadsheetKilled, AKillDuringTheWriteLeavesNoPartOfAWorkbook) {
  testsupport::SharedCaseFolder folder("PARLEX_TEST_KILLED_EXPORT");
  // 0 kills at the first write of any file; the larger limits reach later writes of the export, up
  // to its last. The check after the loop needs at least one limit at which the export finishes.
  const std::uint64_t limits[] = {0, 1, 100, 1000, 3000, 6000, 10000, 1 << 20};
  for (const std::uint64_t bytes : limits) {
    SCOPED_TRACE("killed past " + std::to_string(bytes) + " bytes");
    // EXPECT_EXIT runs the export in a child process, so the kill ends only the child, and this
    // process then inspects what the child left.
    EXPECT_EXIT(testsupport::runKilledAtByte(bytes, exportAWorkbook), testing::KilledBySignal(SIGKILL), "");
    // Leftovers are not removed between limits, so each check also covers what every earlier kill
    // left.
    expectOnlyWholeWorkbooks();
  }
  EXPECT_GE(expectOnlyWholeWorkbooks(), 1u) << "an export that is let end writes its workbook";
  // An export that runs to its end in this process; afterwards only workbooks are left, so the
  // .part files left by the kills went with it.
  exportAWorkbook();
  for (const fs::path& file : filesIn("Exports")) EXPECT_EQ(file.extension(), ".xlsx") << file;
}

// A text put into a cell is read as a typed entry is: a date in the form the
// program writes dates in becomes a date, shown in that form, a time a time,
// a whole number a number; anything else stays the text it is.
TEST(Spreadsheet, TextsThatAreDatesTimesOrNumbersBecomeThem) {
  Sheet s = newSheet();
  // Dates are expected as day numbers and times as fractions of a day; for example 08:20:00 is
  // 30000 / 86400, about 0.3472. format is the NumberFormat the cell must report. Numbers go as
  // far as eleven digits: "99999999999" converts, the twelve-digit case stays text.
  struct Case {
    const char* text;
    std::uint16_t vt;
    double value;
    const char* format;
  } cases[] = {
      {"2024-07-24", au::VT_DATE, 45497, "yyyy-mm-dd"},
      {"1900-03-01", au::VT_DATE, 61, "yyyy-mm-dd"},
      {"2000-02-29", au::VT_DATE, 36585, "yyyy-mm-dd"},
      {"9999-12-31", au::VT_DATE, 2958465, "yyyy-mm-dd"},
      {"08:20:00", au::VT_DATE, (8 * 3600 + 20 * 60) / 86400.0, "hh:mm:ss"},
      {"00:00:00", au::VT_DATE, 0, "hh:mm:ss"},
      {"23:59:59", au::VT_DATE, 86399 / 86400.0, "hh:mm:ss"},
      {"120", au::VT_R8, 120, "General"},
      {"0", au::VT_R8, 0, "General"},
      {"-42", au::VT_R8, -42, "General"},
      {"99999999999", au::VT_R8, 99999999999.0, "General"},
      // Texts a patient may type, and dates and times in other forms: text.
      {"1-2", au::VT_BSTR, 0, "General"},
      {"2024-7-24", au::VT_BSTR, 0, "General"},
      {"2024-02-30", au::VT_BSTR, 0, "General"},
      {"2023-02-29", au::VT_BSTR, 0, "General"},
      {"1899-12-31", au::VT_BSTR, 0, "General"},
      {" 2024-07-24", au::VT_BSTR, 0, "General"},
      {"2024-07-24 08:20:00", au::VT_BSTR, 0, "General"},
      {"24:00:00", au::VT_BSTR, 0, "General"},
      {"8:20:00", au::VT_BSTR, 0, "General"},
      {"08:20", au::VT_BSTR, 0, "General"},
      {"08:60:00", au::VT_BSTR, 0, "General"},
      {"007", au::VT_BSTR, 0, "General"},
      {"+5", au::VT_BSTR, 0, "General"},
      {"-0", au::VT_BSTR, 0, "General"},
      {"1.5", au::VT_BSTR, 0, "General"},
      {"1e5", au::VT_BSTR, 0, "General"},
      {"999999999999", au::VT_BSTR, 0, "General"},
      {"Glucose", au::VT_BSTR, 0, "General"},
      {"", au::VT_BSTR, 0, "General"},
  };
  int row = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case goes into its own cell, B1, B2 and so on, so formats set by earlier cases cannot
    // carry over.
    const std::string address = "B" + std::to_string(row++);
    auto cell = get(s.sheet.get(), u"Range", {Variant::text(address)});
    ASSERT_EQ(put(cell.get(), u"Value", Variant::text(c.text)), au::S_OK);
    const Variant v = value(cell.get(), u"Value");
    EXPECT_EQ(v.vt, c.vt);
    // Text must come back exactly as it was put; the converted kinds are compared as doubles.
    if (c.vt == au::VT_BSTR) EXPECT_EQ(au::fromBstr(v.bstrVal), c.text);
    else EXPECT_DOUBLE_EQ(v.dblVal, c.value);
    EXPECT_EQ(au::fromBstr(value(cell.get(), u"NumberFormat").bstrVal), c.format);
  }

  // The same in an array, and over a cell that held a date: a text stays
  // text, and the cell keeps its format, as a typed entry leaves it.
  auto range = get(s.sheet.get(), u"Range", {Variant::text("A1:A2")});
  auto array = table(2, 1);
  putCell(array.get(), 1, 1, Variant::text("2026-12-01"));
  putCell(array.get(), 2, 1, Variant::text("Date"));
  // Texts inside an array are converted in the same way as a single text put.
  ASSERT_EQ(put(range.get(), u"Value", Variant::array(std::move(array))), au::S_OK);
  auto a1 = get(s.sheet.get(), u"Range", {Variant::text("A1")});
  EXPECT_EQ(value(a1.get(), u"Value").vt, au::VT_DATE);
  // Putting text over a date cell stores text, but the cell keeps its yyyy-mm-dd format.
  ASSERT_EQ(put(a1.get(), u"Value", Variant::text("no date")), au::S_OK);
  EXPECT_EQ(value(a1.get(), u"Value").vt, au::VT_BSTR);
  EXPECT_EQ(au::fromBstr(value(a1.get(), u"NumberFormat").bstrVal), "yyyy-mm-dd");
  EXPECT_EQ(value(get(s.sheet.get(), u"Range", {Variant::text("A2")}).get(), u"Value").vt, au::VT_BSTR);
}
