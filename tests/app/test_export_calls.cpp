// AutoWrap, writeRange and writeTitle against a recording object model (the
// calls and their arguments) and against the spreadsheet writer (the result).

#include "app/Export.h"

#include "platform/Automation.h"

#include "support/TestSupport.h"
#include "ExportRecorder.h"

#include <gtest/gtest.h>
#include <wx/defs.h>
#include <wx/toplevel.h>

#include <memory>
#include <string>
#include <vector>

using automation::Variant;
namespace au = platform::automation;
using exporttest::Recorder;


TEST(AutoWrap, PassesArgumentsLastFirstAndNamesThePutValue) {
  // The log is shared between the test and the recorder, so every call made through the object can
  // be compared afterwards as one ordered list of strings.
  auto log = std::make_shared<std::vector<std::string>>();
  Recorder object("obj", log);
  // The box recorder lives for the whole test, and its list stays empty when AutoWrap raises no
  // box; that is checked once both calls are done.
  testsupport::MessageBoxRecorder boxes;
  // The count 2 must match the two arguments that follow. The log shows them in the order they
  // were written here, i4:2 before 'first', which the test name takes to mean that AutoWrap hands
  // them over last-first.
  EXPECT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, nullptr, &object, u"Item", 2, Variant::i4(2), Variant::text("first")),
            au::S_OK);
  EXPECT_EQ(AutoWrap(au::DISPATCH_PROPERTYPUT, nullptr, &object, u"Visible", 1, Variant::i4(1)), au::S_OK);
  // A get logs only its arguments. A put also carries named:-3, which the test name calls naming
  // the put value.
  EXPECT_EQ(*log, (std::vector<std::string>{"obj.Item get i4:2 'first'", "obj.Visible put i4:1 named:-3"}));
  EXPECT_TRUE(boxes.boxes().empty());
}

// A failed call tells the patient in plain words; what failed, in the terms of
// the automation interface, goes to the error stream (the log file).
TEST(AutoWrap, ShowsAPlainErrorBoxLogsTheDetailsAndReturnsTheFailure) {
  auto log = std::make_shared<std::vector<std::string>>();
  // A recorder given a member and a result fails every call to that member with that result; here
  // only "Visible" fails, and "Unknown" is not a member at all.
  Recorder object("obj", log, "Visible", au::hresult(0x800A03ECu));
  // This is the style of the box AutoWrap raises in each failing case: OK button, error icon, kept
  // on top.
  const long errorStyle = wxOK | wxICON_ERROR | wxSTAY_ON_TOP;

  // Each case fails at a different stage: a null object is refused before any lookup, an unknown
  // name fails at name lookup, and the failing member fails at the invoke. `details` is a
  // substring expected on stderr.
  struct Case {
    au::Dispatch* object;
    const char16_t* member;
    au::HResult expected;
    std::string details;
  } cases[] = {
      {nullptr, u"Visible", au::E_POINTER, "NULL IDispatch passed to AutoWrap()"},
      {&object, u"Unknown", au::DISP_E_UNKNOWNNAME, "IDispatch::GetIDsOfNames(\"Unknown\") failed w/err 0x80020006"},
      {&object, u"Visible", au::hresult(0x800A03ECu), "IDispatch::Invoke(\"Visible\"=00000029) failed w/err 0x800a03ec"},
  };
  for (const Case& c : cases) {
    // Each case gets its own box recorder and stderr capture, so that a box or log line from one
    // case cannot satisfy the next.
    testsupport::MessageBoxRecorder boxes;
    testing::internal::CaptureStderr();
    EXPECT_EQ(AutoWrap(au::DISPATCH_PROPERTYPUT, nullptr, c.object, c.member, 1, Variant::i4(1)), c.expected);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The details are matched as a substring, since stderr may carry more than the one line.
    EXPECT_NE(errors.find(c.details), std::string::npos) << errors;
    ASSERT_EQ(boxes.boxes().size(), 1u) << c.details;
    // The patient's text is the same in all three cases and holds none of the automation terms,
    // which appear only in the captured log.
    EXPECT_EQ(boxes.boxes()[0].message,
              "Your readings could not be exported. What went wrong is written in the file debug.log.");
    EXPECT_EQ(boxes.boxes()[0].caption, "Exporting Error");
    EXPECT_EQ(boxes.boxes()[0].style, errorStyle);
  }
  testsupport::MessageBoxRecorder boxes;
  // The count says 2 but only one argument follows, and AutoWrap answers with E_INVALIDARG. The
  // box recorder only keeps any box from this call off the screen; it is not checked.
  EXPECT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, nullptr, &object, u"Item", 2, Variant::i4(1)), au::E_INVALIDARG)
      << "a miscounted argument list is refused";
}

// writeRange fetches the range, puts the value, sets the font's name, size and bold, then the
// alignment. A failure at any step ends the sequence.
TEST(WriteRange, CallsInOrderAndStopsAtTheFirstFailure) {
  auto log = std::make_shared<std::vector<std::string>>();
  Recorder sheet("sheet", log);
  // Each bound is {count, first index}, which gives 1 row by 2 columns, both starting at 1; the
  // log below shows it as "array[1x2 from 1,1]".
  const au::SafeArrayBound bounds[2] = {{1, 1}, {2, 1}};
  auto cells = au::safeArrayCreate(au::VT_VARIANT, 2, bounds);
  // a is row 1 column 1 and b is row 1 column 2, filled with the header text and an integer.
  const std::int32_t a[2] = {1, 1}, b[2] = {1, 2};
  cells->putElement(a, Variant::text("Date"));
  cells->putElement(b, Variant::integer(5));
  // The size 12 is logged as i4:12, and bold=true as i4:1.
  ASSERT_EQ(writeRange(&sheet, Variant::array(std::move(cells)), "E2:F2", "Times New Roman", 12, true), au::S_OK);
  EXPECT_EQ(*log, (std::vector<std::string>{
                      "sheet.Range get 'E2:F2'",
                      "Range(E2:F2).Value put array[1x2 from 1,1] 'Date' int:5 named:-3",
                      "Range(E2:F2).Font get",
                      "Font().Name put 'Times New Roman' named:-3",
                      "Font().Size put i4:12 named:-3",
                      "Font().Bold put i4:1 named:-3",
                      "Range(E2:F2).HorizontalAlignment put i4:-4108 named:-3",
                  }));

  log->clear();
  testsupport::MessageBoxRecorder boxes;
  // A recorder given only a member name fails puts to "Value". The expected return shows
  // writeRange passes DISP_E_EXCEPTION back up to its caller.
  Recorder failing("sheet", log, "Value");
  EXPECT_EQ(writeRange(&failing, Variant(), "A1", "Arial", 10, false), au::DISP_E_EXCEPTION);
  // Only the range get and the failing Value put are logged; the font and alignment calls never
  // happen.
  EXPECT_EQ(log->size(), 2u) << "nothing is called after the failing put";
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

// writeTitle merges the whole span first, then writes the text into its first cell as a 1x1 array,
// then formats that cell as writeRange does, but at 14 points and always bold.
TEST(WriteTitle, MergesThenWritesTheTitleBoldAt14Points) {
  auto log = std::make_shared<std::vector<std::string>>();
  Recorder sheet("sheet", log);
  ASSERT_EQ(writeTitle(&sheet, "Glucose", "A1:C1", "A1"), au::S_OK);
  EXPECT_EQ(*log, (std::vector<std::string>{
                      "sheet.Range get 'A1:C1'",
                      "Range(A1:C1).MergeCells put i4:-4108 named:-3",
                      "sheet.Range get 'A1'",
                      "Range(A1).Value put array[1x1 from 1,1] 'Glucose' named:-3",
                      "Range(A1).Font get",
                      "Font().Name put 'Times New Roman' named:-3",
                      "Font().Size put i4:14 named:-3",
                      "Font().Bold put i4:1 named:-3",
                      "Range(A1).HorizontalAlignment put i4:-4108 named:-3",
                  }));
}

// Against the real spreadsheet class rather than the recorder, this creates the application, adds
// a workbook, writes a title on the active sheet and reads the properties back.
TEST(WriteTitle, OnTheSpreadsheetWriterTheTitleCellHeadsAMergedArea) {
  au::Clsid clsid;
  std::shared_ptr<au::Dispatch> app;
  // If the class is not registered, the lookup fails and the test stops here.
  ASSERT_EQ(au::clsidFromProgId(u"Excel.Application", clsid), au::S_OK);
  ASSERT_EQ(au::coCreateInstance(clsid, au::CLSCTX_LOCAL_SERVER, app), au::S_OK);
  Variant books, book, sheet;
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &books, app.get(), u"Workbooks", 0), au::S_OK);
  // "Add" is reached as an argumentless property get. Its result goes unused, but the new workbook
  // gives ActiveSheet a sheet to return.
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &book, books.pdispVal.get(), u"Add", 0), au::S_OK);
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &sheet, app.get(), u"ActiveSheet", 0), au::S_OK);
  ASSERT_EQ(writeTitle(sheet.pdispVal.get(), "Exercise", "E1:F1", "E1"), au::S_OK);

  Variant range, merged, text, font, size, bold, align;
  // The same variant serves twice: first the span E1:F1 to read MergeCells, then the title cell E1
  // for its value, alignment and font.
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &range, sheet.pdispVal.get(), u"Range", 1, Variant::text("E1:F1")), au::S_OK);
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &merged, range.pdispVal.get(), u"MergeCells", 0), au::S_OK);
  EXPECT_NE(merged.lVal, 0);
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &range, sheet.pdispVal.get(), u"Range", 1, Variant::text("E1")), au::S_OK);
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &text, range.pdispVal.get(), u"Value", 0), au::S_OK);
  EXPECT_EQ(au::fromBstr(text.bstrVal), "Exercise");
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &align, range.pdispVal.get(), u"HorizontalAlignment", 0), au::S_OK);
  EXPECT_EQ(align.lVal, -4108);
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &font, range.pdispVal.get(), u"Font", 0), au::S_OK);
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &size, font.pdispVal.get(), u"Size", 0), au::S_OK);
  ASSERT_EQ(AutoWrap(au::DISPATCH_PROPERTYGET, &bold, font.pdispVal.get(), u"Bold", 0), au::S_OK);
  // Size is compared through dblVal and bold through lVal, matching how each value comes back.
  EXPECT_EQ(size.dblVal, 14);
  EXPECT_NE(bold.lVal, 0);
}
