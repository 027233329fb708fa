/*
 * Keeps spreadsheet workbooks in memory behind automation dispatch objects and writes them out as
 * .xlsx files. Each object derives from Object, whose member table maps names to getters and
 * putters. The application hands out workbooks, a workbook its active sheet, a sheet ranges and a
 * range fonts, all holding the Workbook they refer to through shared_ptr, so a held object
 * outlives its parents. Texts put into ranges are read as typed entries by enter, and formats are
 * kept per cell. Setting the application's Visible to true writes every workbook not yet written
 * into the export folder under the first free time-stamped name, then opens it with the desktop's
 * default program.
 */
#include "platform/Spreadsheet.h"

#include "platform/MessageBox.h"
#include "platform/WholeFile.h"

#include <wx/defs.h>
#include <wx/string.h>

#include <gio/gio.h>
#include <xlsxwriter.h>


#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace platform {
namespace spreadsheet {

using automation::DispId;
using automation::DispParams;
using automation::HResult;
using automation::Variant;
namespace au = automation;

namespace {

// The type of the files written, as the desktop knows it.
const char* const kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Excel's limit on the text of one cell.
constexpr std::size_t kMaxTextLength = 32767;
// One put or format touches at most this many cells; anything larger is refused
// rather than grown into memory cell by cell.
constexpr long long kMaxCellsPerRange = 4'000'000;

// ---- Workbook model ---------------------------------------------------------

// The size of the font of a cell that has none of its own, in points.
constexpr double kDefaultFontSize = 11;

// The number format that shows a cell as it is: General.
const char* const kGeneral = "General";

// A cell's format, where zero or empty fields mean the default; operator< lets XlsxWriter key its
// format cache on it, so cells with equal formats share one lxw_format.
struct CellFormat {
  std::string fontName;  // empty: the default font
  double fontSize = 0;   // 0: the default size
  bool bold = false;
  int hAlign = xlHAlignGeneral;
  std::string numberFormat;  // empty: General

  bool isDefault() const {
    return fontName.empty() && fontSize == 0 && !bold && hAlign == xlHAlignGeneral && numberFormat.empty();
  }
  bool operator<(const CellFormat& o) const {
    return std::tie(fontName, fontSize, bold, hAlign, numberFormat) <
           std::tie(o.fontName, o.fontSize, o.bold, o.hAlign, o.numberFormat);
  }
};

// A cell that exists only for its format has an empty value.
struct Cell {
  Variant value;  // VT_EMPTY, VT_I4, VT_INT, VT_R8, VT_DATE, VT_BOOL or VT_BSTR
  CellFormat format;
};

// ---- Typed entries ----------------------------------------------------------

// How dates and times are shown: as the program writes them.
const char* const kDateFormat = "yyyy-mm-dd";
const char* const kTimeFormat = "hh:mm:ss";

// The longest whole number taken for a number: the General format shows
// every one of its digits.
constexpr std::size_t kMaxNumberDigits = 11;

// Days from 1899-12-30 (day 0 of an automation date) to the date.
long long automationDay(int year, int month, int day) {
  // Days from 1970-01-01, counted in eras of 400 years of the Gregorian calendar.
  const int y = year - (month <= 2 ? 1 : 0);
  // Floor division, so a year before 0 falls into the era before; for 1970-01-01, y is 1969, era
  // is 4 and yearOfEra is 369.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  // Months count from March (March 0, February 11), so a leap day is the last day of its year; for
  // January, day 1: (153 * 10 + 2) / 5 + 0 = 306.
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // For 1970-01-01, dayOfEra is 135080 and era * 146097 is 584388, so the days from 1970 are 0 and
  // the result is 25569: 719468 moves the count from the era start to 1970, and 25569 from day 0
  // of an automation date to 1970.
  return era * 146097 + dayOfEra - 719468 + 25569;
}

// The callers check the length first, so every index read lies inside s.
bool isDigits(const std::string& s, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// At most four digits are read here, so n cannot overflow.
int number(const std::string& s, std::size_t from, std::size_t count) {
  int n = 0;
  for (std::size_t i = from; i < from + count; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

// A text put into a cell, read as the spreadsheet program reads a typed
// entry, but only in the forms that cannot be meant as text: a date as the
// program writes dates ("2024-07-24", a day of the years 1900 to 9999) and
// a time of day as it writes times ("08:20:00", two digits each) become a
// date or a time, shown in that same form; a whole number written plainly
// ("120", "-42": no sign '+', no leading zero, at most 11 digits) becomes a
// number, shown as it was written. Anything else stays text: "1-2", a date
// or a time in another form ("2024-7-24", "8:20"), one that is no day or no
// time ("2024-02-30", "24:00:00"), "007", "1.5".
bool readAsTyped(const std::string& text, Variant& value, std::string& numberFormat) {
  // The length picks the form: 10 characters may be a date and 8 a time; anything else, including
  // an 8-digit run with no ':', is tried as a number.
  const std::size_t n = text.size();
  if (n == 10 && text[4] == '-' && text[7] == '-' && isDigits(text, 0, 4) && isDigits(text, 5, 2) &&
      isDigits(text, 8, 2)) {
    const int year = number(text, 0, 4);
    const int month = number(text, 5, 2);
    const int day = number(text, 8, 2);
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap years: in a year divisible by 100 but not by 400, such as 1900, day 29 of
    // month 2 is refused.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Four digits cap the year at 9999; years before 1900 stay text.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
      return false;
    value = Variant::date(static_cast<double>(automationDay(year, month, day)));
    numberFormat = kDateFormat;
    return true;
  }
  if (n == 8 && text[2] == ':' && text[5] == ':' && isDigits(text, 0, 2) && isDigits(text, 3, 2) &&
      isDigits(text, 6, 2)) {
    const int hours = number(text, 0, 2);
    const int minutes = number(text, 3, 2);
    const int seconds = number(text, 6, 2);
    if (hours > 23 || minutes > 59 || seconds > 59) return false;
    // A time is the fraction of a day: 08:20:00 is 30000 s, and 30000 / 86400 is about 0.3472.
    value = Variant::date((hours * 3600 + minutes * 60 + seconds) / 86400.0);
    numberFormat = kTimeFormat;
    return true;
  }
  // An empty text or a lone '-' gives zero digits and stays text.
  const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t digits = n - sign;
  if (digits == 0 || digits > kMaxNumberDigits || !isDigits(text, sign, digits)) return false;
  // "0" is a number, but "-0" and "007" stay text.
  if (text[sign] == '0' && (digits > 1 || sign)) return false;
  // At most 11 digits, so std::stoll cannot overflow and the double holds the value exactly; no
  // number format is set, so the cell keeps whatever format it had.
  value = Variant::real(static_cast<double>(std::stoll(text)));
  return true;
}

// Puts a value into a cell as the spreadsheet program takes it.
void enter(Cell& cell, const Variant& value) {
  std::string numberFormat;
  // A date or time also sets the cell's number format; a number leaves the cell's format as it
  // was.
  if (value.vt == au::VT_BSTR && readAsTyped(au::fromBstr(value.bstrVal), cell.value, numberFormat)) {
    if (!numberFormat.empty()) cell.format.numberFormat = numberFormat;
    return;
  }
  // Other values, and texts not read as typed, are kept as given.
  cell.value = value;
}

// Cells are keyed by zero-based (row, column) and exist only once a value or a format touched
// them; the map walks them row by row.
struct Sheet {
  std::string name;
  std::map<std::pair<int, int>, Cell> cells;
  std::vector<CellRange> merges;

  const Cell* find(int row, int column) const {
    const auto it = cells.find({row, column});
    return it == cells.end() ? nullptr : &it->second;
  }
};

struct Workbook {
  std::vector<Sheet> sheets;
  // Index into sheets of the sheet that ActiveSheet returns.
  std::size_t activeSheet = 0;
  std::string writtenPath;  // empty until written
};

// Shared by an ApplicationObject and every WorkbooksObject it hands out, so a workbook added
// through any of them is seen by all.
struct AppState {
  std::vector<std::shared_ptr<Workbook>> workbooks;
  std::shared_ptr<Workbook> active;
  bool visible = false;
};

// Bounds are inclusive: A1:B2 and B2:C3 overlap in B2; A1:B2 and C1:D2 do not.
bool overlaps(const CellRange& a, const CellRange& b) {
  return !(a.lastRow < b.firstRow || b.lastRow < a.firstRow || a.lastColumn < b.firstColumn ||
           b.lastColumn < a.firstColumn);
}

bool contains(const CellRange& r, int row, int column) {
  return row >= r.firstRow && row <= r.lastRow && column >= r.firstColumn && column <= r.lastColumn;
}

// The values a cell may hold: besides other types, infinite or NaN doubles and texts over 32767
// characters are refused.
bool isScalar(const Variant& v) {
  switch (v.vt) {
    case au::VT_EMPTY:
    case au::VT_I4:
    case au::VT_INT:
    case au::VT_BOOL:
      return true;
    case au::VT_R8:
    case au::VT_DATE:
      return std::isfinite(v.dblVal);
    case au::VT_BSTR:
      return v.bstrVal.size() <= kMaxTextLength;
    default:
      return false;
  }
}

// ---- Dispatch base: a table of named members --------------------------------

// Arguments handed to a member, in call order (first argument first).
using Args = std::vector<Variant>;
using Getter = std::function<HResult(const Args& args, Variant& result)>;
using Putter = std::function<HResult(const Args& args, const Variant& value)>;

// Dispatch ids are positions in members_ plus one, so each constructor adds its members in a fixed
// order before any call.
class Object : public au::Dispatch {
 public:
  Object() = default;
  // Members refer to their object, which therefore never moves.
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HResult getIDsOfNames(const std::u16string& name, DispId& id) override {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      // Names are matched without regard to ASCII case; the first match wins.
      if (sameName(members_[i].name, name)) {
        id = static_cast<DispId>(i + 1);
        return au::S_OK;
      }
    }
    id = au::DISPID_UNKNOWN;
    return au::DISP_E_UNKNOWNNAME;
  }

  HResult invoke(DispId id, std::uint16_t flags, const DispParams& params, Variant* result) override {
    // Id 0 and ids past the table are unknown.
    if (id < 1 || static_cast<std::size_t>(id) > members_.size()) return au::DISP_E_MEMBERNOTFOUND;
    const Member& member = members_[static_cast<std::size_t>(id) - 1];
    try {
      // The put bit is tested first, so a call with both put and get bits is a put.
      if (flags & au::DISPATCH_PROPERTYPUT) {
        if (!member.put) return au::DISP_E_MEMBERNOTFOUND;
        // A put needs exactly one named argument, DISPID_PROPERTYPUT, naming the value.
        if (params.namedArgs.size() != 1 || params.namedArgs[0] != au::DISPID_PROPERTYPUT || params.args.empty())
          return au::DISP_E_PARAMNOTFOUND;
        // Dispatch arguments come last-first with the put value at the front: [value, a2, a1]
        // becomes the Args {a1, a2}.
        const Args args(params.args.rbegin(), params.args.rend() - 1);
        return member.put(args, params.args.front());
      }
      if (flags & (au::DISPATCH_PROPERTYGET | au::DISPATCH_METHOD)) {
        if (!member.get) return au::DISP_E_MEMBERNOTFOUND;
        if (!params.namedArgs.empty()) return au::DISP_E_PARAMNOTFOUND;
        // All arguments, turned into call order.
        const Args args(params.args.rbegin(), params.args.rend());
        Variant value;
        const HResult hr = member.get(args, value);
        // result is written only on success and may be null when the caller wants no value.
        if (au::succeeded(hr) && result) *result = std::move(value);
        return hr;
      }
      return au::E_INVALIDARG;
    } catch (const std::bad_alloc&) {
      // An allocation failure inside a member turns into DISP_E_EXCEPTION instead of leaving
      // invoke.
      return au::DISP_E_EXCEPTION;
    }
  }

 protected:
  void add(const char16_t* name, Getter get, Putter put = {}) {
    members_.push_back({name, std::move(get), std::move(put)});
  }

  // A property: a member that takes no arguments (besides the value of a put);
  // a call with arguments is refused here, for every property alike.
  using PropertyGetter = std::function<HResult(Variant& result)>;
  using PropertyPutter = std::function<HResult(const Variant& value)>;
  // Wraps the getter and the optional putter so that any argument besides the put value gives
  // DISP_E_BADPARAMCOUNT; without a putter the property is read-only, and a put gives
  // DISP_E_MEMBERNOTFOUND.
  void addProperty(const char16_t* name, PropertyGetter get, PropertyPutter put = {}) {
    Putter putter;
    if (put) {
      putter = [put = std::move(put)](const Args& args, const Variant& value) {
        return args.empty() ? put(value) : au::DISP_E_BADPARAMCOUNT;
      };
    }
    add(
        name,
        [get = std::move(get)](const Args& args, Variant& result) {
          return args.empty() ? get(result) : au::DISP_E_BADPARAMCOUNT;
        },
        std::move(putter));
  }

 private:
  struct Member {
    std::u16string name;
    Getter get;
    Putter put;
  };

  static bool sameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Only A to Z are folded; other characters must match exactly.
      auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
      if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
  }

  std::vector<Member> members_;
};

// ---- Range and font ---------------------------------------------------------

// A range refers to its sheet through the workbook that owns it, so that it
// stays valid as long as someone holds it.
class RangeRef {
 public:
  // The sheet is held by its index and looked up in the workbook on each use.
  RangeRef(std::shared_ptr<Workbook> book, std::size_t sheet, CellRange range)
      : book_(std::move(book)), sheet_(sheet), range_(range) {}

  Sheet& sheet() const { return book_->sheets[sheet_]; }
  const CellRange& range() const { return range_; }
  const std::shared_ptr<Workbook>& book() const { return book_; }
  std::size_t sheetIndex() const { return sheet_; }

  // Refuses ranges over kMaxCellsPerRange cells before any loop walks them.
  HResult checkSize() const {
    return range_.cellCount() > kMaxCellsPerRange ? au::DISP_E_EXCEPTION : au::S_OK;
  }

  // Applies `change` to the format of every cell of the range.
  template <class F>
  HResult format(F change) const {
    if (au::failed(checkSize())) return au::DISP_E_EXCEPTION;
    if (range_.empty()) return au::S_OK;
    // cells[] makes a cell for every position, so a formatted blank cell stays in the sheet and is
    // later written as a blank with its format.
    for (int r = range_.firstRow; r <= range_.lastRow; ++r)
      for (int c = range_.firstColumn; c <= range_.lastColumn; ++c) change(sheet().cells[{r, c}].format);
    return au::S_OK;
  }

  // The format of the range's top-left cell.
  CellFormat topLeftFormat() const {
    // find, not cells[], so reading a format makes no cell; a missing cell reads as the default
    // format.
    const Cell* cell = sheet().find(range_.firstRow, range_.firstColumn);
    return cell ? cell->format : CellFormat();
  }

 private:
  std::shared_ptr<Workbook> book_;
  std::size_t sheet_;
  CellRange range_;
};

class FontObject : public Object {
 public:
  // Each Font property reads the range's top-left cell and writes every cell of the range.
  explicit FontObject(RangeRef ref) : ref_(std::move(ref)) {
    addProperty(
        u"Name",
        [this](Variant& result) {
          const CellFormat f = ref_.topLeftFormat();
          // An unset font name reads as "Calibri".
          result = Variant::text(f.fontName.empty() ? "Calibri" : f.fontName);
          return au::S_OK;
        },
        [this](const Variant& value) {
          if (value.vt != au::VT_BSTR) return au::DISP_E_TYPEMISMATCH;
          // Names of 1 to 255 characters are taken.
          if (value.bstrVal.empty() || value.bstrVal.size() > 255) return au::DISP_E_EXCEPTION;
          const std::string name = au::fromBstr(value.bstrVal);
          return ref_.format([&](CellFormat& f) { f.fontName = name; });
        });
    addProperty(
        u"Size",
        [this](Variant& result) {
          const CellFormat f = ref_.topLeftFormat();
          result = Variant::real(f.fontSize == 0 ? kDefaultFontSize : f.fontSize);
          return au::S_OK;
        },
        [this](const Variant& value) {
          double size = 0;
          // A double is taken as it is; anything else must convert to an integer.
          if (value.vt == au::VT_R8) {
            size = value.dblVal;
          } else {
            std::int32_t i = 0;
            if (au::failed(au::variantToInt(value, i))) return au::DISP_E_TYPEMISMATCH;
            size = i;
          }
          // The range test is negated so that a NaN size is refused too; sizes outside 1 to 409
          // points are refused.
          if (!(size >= 1 && size <= 409)) return au::DISP_E_EXCEPTION;
          return ref_.format([&](CellFormat& f) { f.fontSize = size; });
        });
    addProperty(
        u"Bold",
        [this](Variant& result) {
          result = Variant::boolean(ref_.topLeftFormat().bold);
          return au::S_OK;
        },
        [this](const Variant& value) {
          std::int32_t i = 0;
          if (au::failed(au::variantToInt(value, i))) return au::DISP_E_TYPEMISMATCH;
          // Any nonzero integer sets bold.
          return ref_.format([&](CellFormat& f) { f.bold = i != 0; });
        });
  }

 private:
  RangeRef ref_;
};

// The alignment codes that toLxwAlignment handles, General included; the HorizontalAlignment put
// refuses any other number.
bool knownAlignment(int value) {
  switch (value) {
    case xlHAlignGeneral:
    case xlHAlignFill:
    case xlHAlignCenterAcrossSelection:
    case xlHAlignCenter:
    case xlHAlignDistributed:
    case xlHAlignJustify:
    case xlHAlignLeft:
    case xlHAlignRight:
      return true;
    default:
      return false;
  }
}

class RangeObject : public Object {
 public:
  explicit RangeObject(RangeRef ref) : ref_(std::move(ref)) {
    addProperty(
        u"Value", [this](Variant& result) { return getValue(result); },
        [this](const Variant& value) { return putValue(value); });
    addProperty(u"Font", [this](Variant& result) {
      // A new FontObject on each get, with its own copy of the range reference.
      result = Variant::dispatch(std::make_shared<FontObject>(ref_));
      return au::S_OK;
    });
    addProperty(
        u"HorizontalAlignment",
        [this](Variant& result) {
          result = Variant::i4(ref_.topLeftFormat().hAlign);
          return au::S_OK;
        },
        [this](const Variant& value) {
          std::int32_t align = 0;
          if (au::failed(au::variantToInt(value, align))) return au::DISP_E_TYPEMISMATCH;
          if (!knownAlignment(align)) return au::DISP_E_EXCEPTION;
          return ref_.format([&](CellFormat& f) { f.hAlign = align; });
        });
    addProperty(
        u"NumberFormat",
        [this](Variant& result) {
          const CellFormat f = ref_.topLeftFormat();
          result = Variant::text(f.numberFormat.empty() ? kGeneral : f.numberFormat);
          return au::S_OK;
        },
        [this](const Variant& value) {
          if (value.vt != au::VT_BSTR) return au::DISP_E_TYPEMISMATCH;
          if (value.bstrVal.empty() || value.bstrVal.size() > 255) return au::DISP_E_EXCEPTION;
          std::string format = au::fromBstr(value.bstrVal);
          // "General" is stored as empty, the same as no format, so such cells stay default in
          // isDefault.
          if (format == kGeneral) format.clear();
          return ref_.format([&](CellFormat& f) { f.numberFormat = format; });
        });
    addProperty(
        u"MergeCells",
        [this](Variant& result) {
          const CellRange& r = ref_.range();
          bool merged = false;
          // True only for a merge with exactly the range's corners; a range inside or around a
          // merged area reads false.
          for (const CellRange& m : ref_.sheet().merges)
            if (!r.empty() && m.firstRow == r.firstRow && m.firstColumn == r.firstColumn && m.lastRow == r.lastRow &&
                m.lastColumn == r.lastColumn)
              merged = true;
          result = Variant::boolean(merged);
          return au::S_OK;
        },
        [this](const Variant& value) {
          std::int32_t merge = 0;
          if (au::failed(au::variantToInt(value, merge))) return au::DISP_E_TYPEMISMATCH;
          // Any nonzero integer merges; zero unmerges.
          return putMerge(merge != 0);
        });
  }

 private:
  // An empty range gives an empty value, one cell gives its value, and more give a two-dimensional
  // array indexed from 1 by row, then column; missing cells read as empty.
  HResult getValue(Variant& result) const {
    const CellRange& r = ref_.range();
    if (au::failed(ref_.checkSize())) return au::DISP_E_EXCEPTION;
    auto cellValue = [&](int row, int column) {
      const Cell* cell = ref_.sheet().find(row, column);
      return cell ? cell->value : Variant();
    };
    if (r.empty()) {
      result = Variant();
      return au::S_OK;
    }
    if (r.cellCount() == 1) {
      result = cellValue(r.firstRow, r.firstColumn);
      return au::S_OK;
    }
    // Row count, then column count, each with lower bound 1: A1:C2 gives 2 by 3.
    const au::SafeArrayBound bounds[2] = {{static_cast<std::uint32_t>(r.lastRow - r.firstRow + 1), 1},
                                          {static_cast<std::uint32_t>(r.lastColumn - r.firstColumn + 1), 1}};
    auto array = au::safeArrayCreate(au::VT_VARIANT, 2, bounds);
    if (!array) return au::DISP_E_EXCEPTION;
    for (int row = r.firstRow; row <= r.lastRow; ++row)
      for (int column = r.firstColumn; column <= r.lastColumn; ++column) {
        const std::int32_t at[2] = {row - r.firstRow + 1, column - r.firstColumn + 1};
        array->putElement(at, cellValue(row, column));
      }
    result = Variant::array(std::move(array));
    return au::S_OK;
  }

  HResult putValue(const Variant& value) const {
    const CellRange& r = ref_.range();
    if (au::failed(ref_.checkSize())) return au::DISP_E_EXCEPTION;
    Sheet& sheet = ref_.sheet();
    // A single value goes into every cell of the range.
    if (!(value.vt & au::VT_ARRAY)) {
      if (!isScalar(value)) return au::DISP_E_TYPEMISMATCH;
      if (r.empty()) return au::S_OK;
      for (int row = r.firstRow; row <= r.lastRow; ++row)
        for (int column = r.firstColumn; column <= r.lastColumn; ++column) enter(sheet.cells[{row, column}], value);
      return au::S_OK;
    }
    const au::SafeArray* array = value.parray.get();
    // Only arrays of VARIANT are taken.
    if (value.vt != (au::VT_ARRAY | au::VT_VARIANT) || !array) return au::DISP_E_TYPEMISMATCH;
    // A two-dimensional array is rows by columns; otherwise its first dimension is one row.
    const bool table = array->dimensions() == 2;
    const std::int64_t rows = table ? array->bound(0).elements : 1;
    const std::int64_t columns = table ? array->bound(1).elements : array->bound(0).elements;
    // i and j count from 0 and are shifted by each dimension's own lower bound.
    auto element = [&](std::int64_t i, std::int64_t j, Variant& out) {
      std::int32_t at[2];
      if (table) {
        at[0] = static_cast<std::int32_t>(array->bound(0).lowerBound + i);
        at[1] = static_cast<std::int32_t>(array->bound(1).lowerBound + j);
      } else {
        at[0] = static_cast<std::int32_t>(array->bound(0).lowerBound + j);
      }
      return array->getElement(at, out);
    };
    // Every element must be a cell value before anything changes.
    for (std::int64_t i = 0; i < rows; ++i)
      for (std::int64_t j = 0; j < columns; ++j) {
        Variant v;
        if (au::failed(element(i, j, v)) || !isScalar(v)) return au::DISP_E_TYPEMISMATCH;
      }
    // An empty range still has its array checked but changes nothing.
    if (r.empty()) return au::S_OK;
    for (int row = r.firstRow; row <= r.lastRow; ++row)
      for (int column = r.firstColumn; column <= r.lastColumn; ++column) {
        const std::int64_t i = row - r.firstRow;
        const std::int64_t j = column - r.firstColumn;
        Variant v;
        // Cells past the array's size get an empty value, and elements past the range are left
        // out: for A1:C2 and the one-row array {1, 2}, A1 and B1 get 1 and 2, and C1, A2, B2 and
        // C2 are emptied.
        if (i < rows && j < columns) element(i, j, v);
        enter(sheet.cells[{row, column}], v);
      }
    return au::S_OK;
  }

  HResult putMerge(bool merge) const {
    const CellRange& r = ref_.range();
    if (r.empty()) return au::S_OK;
    Sheet& sheet = ref_.sheet();
    auto& merges = sheet.merges;
    // Every merge that overlaps the range is removed first, whether merging or not, so merges
    // never overlap; merging B2:C3 undoes a merge of A1:B2.
    merges.erase(std::remove_if(merges.begin(), merges.end(), [&](const CellRange& m) { return overlaps(m, r); }),
                 merges.end());
    // A single cell is never merged; for it the call only unmerges.
    if (!merge || r.cellCount() < 2) return au::S_OK;
    // A merged area keeps the value of its top-left cell only.
    for (auto it = sheet.cells.begin(); it != sheet.cells.end(); ++it) {
      // The loop walks the existing cells, not the range, so a large range costs only what the
      // sheet holds; formats are kept.
      const auto [row, column] = it->first;
      if (contains(r, row, column) && !(row == r.firstRow && column == r.firstColumn)) it->second.value = Variant();
    }
    merges.push_back(r);
    return au::S_OK;
  }

  RangeRef ref_;
};

// ---- Sheet, workbook, workbooks, application ----------------------------------

class SheetObject : public Object {
 public:
  SheetObject(std::shared_ptr<Workbook> book, std::size_t sheet) : book_(std::move(book)), sheet_(sheet) {
    // Range is a method taking one or two addresses, so it is added with add; Name is read-only.
    add(u"Range", [this](const Args& args, Variant& result) { return range(args, result); });
    addProperty(u"Name", [this](Variant& result) {
      result = Variant::text(book_->sheets[sheet_].name);
      return au::S_OK;
    });
  }

 private:
  HResult range(const Args& args, Variant& result) {
    // One or two addresses, both texts; each may be a single cell or a span.
    if (args.empty() || args.size() > 2) return au::DISP_E_BADPARAMCOUNT;
    CellRange span;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].vt != au::VT_BSTR) return au::DISP_E_TYPEMISMATCH;
      CellRange r;
      if (!parseRange(au::fromBstr(args[i].bstrVal), r)) return au::DISP_E_EXCEPTION;
      if (i == 0) {
        span = r;
      } else {
        // The smallest rectangle covering both: Range("C3", "A1:B2") gives A1:C3, and the second
        // address may give its corners in either order.
        span.firstRow = std::min({span.firstRow, span.lastRow, r.firstRow, r.lastRow});
        span.lastRow = std::max({span.firstRow, span.lastRow, r.firstRow, r.lastRow});
        span.firstColumn = std::min({span.firstColumn, span.lastColumn, r.firstColumn, r.lastColumn});
        span.lastColumn = std::max({span.firstColumn, span.lastColumn, r.firstColumn, r.lastColumn});
      }
    }
    // The range holds the workbook, so it keeps working after this sheet object is gone.
    result = Variant::dispatch(std::make_shared<RangeObject>(RangeRef(book_, sheet_, span)));
    return au::S_OK;
  }

  std::shared_ptr<Workbook> book_;
  std::size_t sheet_;
};

Variant activeSheetOf(const std::shared_ptr<Workbook>& book) {
  // A null dispatch when there is no workbook or it has no sheets.
  if (!book || book->sheets.empty()) return Variant::dispatch(nullptr);
  return Variant::dispatch(std::make_shared<SheetObject>(book, book->activeSheet));
}

class WorkbookObject : public Object {
 public:
  explicit WorkbookObject(std::shared_ptr<Workbook> book) : book_(std::move(book)) {
    addProperty(u"ActiveSheet", [this](Variant& result) {
      result = activeSheetOf(book_);
      return au::S_OK;
    });
    addProperty(u"FullName", [this](Variant& result) {
      // Empty until the workbook has been written.
      result = Variant::text(book_->writtenPath);
      return au::S_OK;
    });
  }

 private:
  std::shared_ptr<Workbook> book_;
};

class WorkbooksObject : public Object {
 public:
  explicit WorkbooksObject(std::shared_ptr<AppState> app) : app_(std::move(app)) {
    // Add is a property get with an effect: each get makes a workbook with one empty sheet named
    // Sheet1 and makes it the active one.
    addProperty(u"Add", [this](Variant& result) {
      auto book = std::make_shared<Workbook>();
      book->sheets.push_back(Sheet{"Sheet1", {}, {}});
      app_->workbooks.push_back(book);
      app_->active = book;
      result = Variant::dispatch(std::make_shared<WorkbookObject>(book));
      return au::S_OK;
    });
    addProperty(u"Count", [this](Variant& result) {
      // Counts every workbook added, written or not.
      result = Variant::i4(static_cast<std::int32_t>(app_->workbooks.size()));
      return au::S_OK;
    });
  }

 private:
  std::shared_ptr<AppState> app_;
};

// ---- Writing .xlsx files ----------------------------------------------------

// An automation date as a workbook counts it: the same from 1900-03-01 on,
// one day less before, since a workbook counts a 29 February 1900.
double workbookDay(double automationDate) {
  // Automation day 60 is 1900-02-28, which is workbook day 59; from day 61 (1900-03-01) on both
  // count alike, since the workbook has a day 60 for 29 February. Times below 1, and day 0, stay
  // unchanged.
  return automationDate >= 1 && automationDate < 61 ? automationDate - 1 : automationDate;
}

// General, and any code not listed, gives LXW_ALIGN_NONE, which formatFor leaves unset.
lxw_format_alignments toLxwAlignment(int align) {
  switch (align) {
    case xlHAlignLeft: return LXW_ALIGN_LEFT;
    case xlHAlignCenter: return LXW_ALIGN_CENTER;
    case xlHAlignRight: return LXW_ALIGN_RIGHT;
    case xlHAlignFill: return LXW_ALIGN_FILL;
    case xlHAlignJustify: return LXW_ALIGN_JUSTIFY;
    case xlHAlignCenterAcrossSelection: return LXW_ALIGN_CENTER_ACROSS;
    case xlHAlignDistributed: return LXW_ALIGN_DISTRIBUTED;
    default: return LXW_ALIGN_NONE;
  }
}

// Writes sheets into one lxw_workbook, making each distinct CellFormat into an lxw_format only
// once; the cached pointers come from that workbook, so the writer is of no use after
// workbook_close.
class XlsxWriter {
 public:
  explicit XlsxWriter(lxw_workbook* book) : book_(book) {}

  // Merged areas first, then every other cell outside any merge; once ok is false, the && skips
  // the remaining writes.
  bool writeSheet(const Sheet& sheet) {
    lxw_worksheet* ws = workbook_add_worksheet(book_, sheet.name.c_str());
    if (!ws) return false;
    bool ok = true;
    for (const CellRange& m : sheet.merges) {
      const Cell* first = sheet.find(m.firstRow, m.firstColumn);
      // A merged area takes its top-left cell's format, or none.
      lxw_format* format = formatFor(first ? first->format : CellFormat());
      ok = ok && worksheet_merge_range(ws, row(m.firstRow), col(m.firstColumn), row(m.lastRow), col(m.lastColumn), "",
                                       format) == LXW_NO_ERROR;
      // The merge writes an empty text into its first cell; the real value follows.
      if (first) ok = ok && writeCell(ws, m.firstRow, m.firstColumn, *first, true);
    }
    for (const auto& entry : sheet.cells) {
      const int r = entry.first.first;
      const int c = entry.first.second;
      // A cell inside a merge is either its top-left, written above, or one that putMerge emptied.
      const bool inMerge = std::any_of(sheet.merges.begin(), sheet.merges.end(),
                                       [&](const CellRange& m) { return contains(m, r, c); });
      if (!inMerge) ok = ok && writeCell(ws, r, c, entry.second, false);
    }
    return ok && widenForNumberFormats(ws, sheet);
  }

 private:
  // A date or a time that its column is too narrow for shows as "###": as
  // the spreadsheet program does with a typed entry, the column is made wide
  // enough for it (each letter of its number format shows one character,
  // as wide as a digit, of its font's size).
  static bool widenForNumberFormats(lxw_worksheet* ws, const Sheet& sheet) {
    // Width = format characters × font size / 11 + 1: "yyyy-mm-dd" at 11 points gives 11, at 22
    // points 21; each column keeps its widest cell and is set only when that is wider than the
    // default.
    std::map<int, double> widths;
    for (const auto& [at, cell] : sheet.cells) {
      // Only real numbers and dates with a number format count; integer cells and text never widen
      // a column.
      if (cell.format.numberFormat.empty() || (cell.value.vt != au::VT_DATE && cell.value.vt != au::VT_R8)) continue;
      const double size = cell.format.fontSize == 0 ? kDefaultFontSize : cell.format.fontSize;
      const double width = static_cast<double>(cell.format.numberFormat.size()) * size / kDefaultFontSize + 1;
      double& widest = widths[at.second];
      widest = std::max(widest, width);
    }
    bool ok = true;
    for (const auto& [column, width] : widths)
      if (width > LXW_DEF_COL_WIDTH)
        ok = ok && worksheet_set_column(ws, col(column), col(column), width, nullptr) == LXW_NO_ERROR;
    return ok;
  }

  // Rows and columns are zero-based here, as in the sheet model.
  static lxw_row_t row(int r) { return static_cast<lxw_row_t>(r); }
  static lxw_col_t col(int c) { return static_cast<lxw_col_t>(c); }

  lxw_format* formatFor(const CellFormat& f) {
    // The default format is null, which leaves the cell to the library's default.
    if (f.isDefault()) return nullptr;
    const auto it = formats_.find(f);
    if (it != formats_.end()) return it->second;
    lxw_format* format = workbook_add_format(book_);
    // When the library cannot add a format, the cell is written without one and nothing is cached.
    if (!format) return nullptr;
    if (!f.fontName.empty()) format_set_font_name(format, f.fontName.c_str());
    if (f.fontSize != 0) format_set_font_size(format, f.fontSize);
    if (f.bold) format_set_bold(format);
    const lxw_format_alignments align = toLxwAlignment(f.hAlign);
    if (align != LXW_ALIGN_NONE) format_set_align(format, static_cast<uint8_t>(align));
    if (!f.numberFormat.empty()) format_set_num_format(format, f.numberFormat.c_str());
    formats_[f] = format;
    return format;
  }

  bool writeCell(lxw_worksheet* ws, int r, int c, const Cell& cell, bool blankAlways) {
    lxw_format* format = formatFor(cell.format);
    lxw_error err = LXW_NO_ERROR;
    const Variant& v = cell.value;
    switch (v.vt) {
      case au::VT_I4:
      case au::VT_INT:
        err = worksheet_write_number(ws, row(r), col(c), v.lVal, format);
        break;
      case au::VT_R8:
        err = worksheet_write_number(ws, row(r), col(c), v.dblVal, format);
        break;
      case au::VT_DATE:
        err = worksheet_write_number(ws, row(r), col(c), workbookDay(v.dblVal), format);
        break;
      case au::VT_BOOL:
        err = worksheet_write_boolean(ws, row(r), col(c), v.lVal != 0, format);
        break;
      case au::VT_BSTR:
        // An empty text becomes a blank cell, keeping its format.
        err = v.bstrVal.empty() ? worksheet_write_blank(ws, row(r), col(c), format)
                                : worksheet_write_string(ws, row(r), col(c), au::fromBstr(v.bstrVal).c_str(), format);
        break;
      default:
        // An empty cell is written only for its format (or to undo a merge's text).
        if (format || blankAlways) err = worksheet_write_blank(ws, row(r), col(c), format);
        break;
    }
    return err == LXW_NO_ERROR;
  }

  lxw_workbook* book_;
  std::map<CellFormat, lxw_format*> formats_;
};

// The system's words for an error, as the middle of a sentence.
std::string inWords(const std::error_code& error) {
  // The message with its first letter in lower case, to follow the words before it in the
  // setErrorInfo texts.
  std::string words = error.message();
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

// The file or folder as the user finds it: its absolute path where it has one.
std::filesystem::path asFound(const std::filesystem::path& path) {
  std::error_code error;
  // When absolute fails, the path as given.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute;
}

// The file or folder as a box names it.
std::string shown(const std::filesystem::path& path) { return "\"" + asFound(path).string() + "\""; }

HResult writeWorkbook(Workbook& book) {
  std::error_code error;
  const std::filesystem::path folder = exportFolder();
  // An existing folder gives no error; a file of that name fails the is_directory test.
  std::filesystem::create_directory(folder, error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    std::cerr << "Cannot make the export folder " << folder << ": " << (error ? error.message() : "not a folder")
              << std::endl;
    // No error means the name exists but is no folder, and file_exists means the same; any other
    // error means the folder could not be made.
    const bool taken = !error || error == std::errc::file_exists;  // by something that is no folder
    au::setErrorInfo(taken ? shown(folder) + " is not a folder"
                           : "the folder " + shown(folder) + " cannot be made (" + inWords(error) + ")");
    return au::E_ACCESSDENIED;
  }
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  // The time is taken once, so every name tried below carries the same stamp.
  localtime_r(&now, &when);
  // Written beside its name, and named once it is whole.
  WholeFile file;
  // begin takes the folder, the first name of the stamp and the mode 0644.
  if (!file.begin(folder, exportFileName(when, 1), 0644, error)) {
    std::cerr << "Cannot create a workbook file in " << folder << ": " << error.message() << std::endl;
    au::setErrorInfo("the folder " + shown(folder) + " cannot be written (" + inWords(error) + ")");
    return au::E_ACCESSDENIED;
  }

  lxw_workbook* xlsx = workbook_new(file.temporaryPath().c_str());
  bool ok = xlsx != nullptr;
  if (xlsx) {
    XlsxWriter writer(xlsx);
    // writeSheet comes first in the &&, so every sheet is tried even after one fails.
    for (const Sheet& sheet : book.sheets) ok = writer.writeSheet(sheet) && ok;
    // workbook_close writes the file and releases the lxw workbook, so the writer goes unused past
    // this block.
    const lxw_error closed = workbook_close(xlsx);
    if (closed != LXW_NO_ERROR) {
      std::cerr << "Cannot write the workbook " << file.temporaryPath() << ": " << lxw_strerror(closed) << std::endl;
      au::setErrorInfo("the workbook cannot be written in the folder " + shown(folder) + " (" + lxw_strerror(closed) +
                       ")");
      ok = false;
    }
  }
  // Nothing is committed when a sheet or the close failed.
  if (!ok) return au::STG_E_CANTSAVE;
  // The first name of its time that no file has; no earlier file is replaced.
  for (int n = 1; n <= 1000; ++n) {
    // n = 1 gives the bare stamp, n = 2 appends "-2", and so on up to 1000; only file_exists moves
    // on to the next n.
    const std::string name = exportFileName(when, n);
    if (file.commit(name, false, error)) {
      // Once set, writtenPath keeps putVisible from writing this workbook again.
      book.writtenPath = asFound(folder / name).string();
      return au::S_OK;
    }
    if (error != std::errc::file_exists) break;
  }
  std::cerr << "Cannot save the workbook in " << folder << ": " << error.message() << std::endl;
  au::setErrorInfo("the workbook cannot be saved in the folder " + shown(folder) + " (" + inWords(error) + ")");
  return au::STG_E_CANTSAVE;
}

// Starts the desktop's default program for workbooks on the file. False, with
// the reason, when the desktop has none or it cannot be started. (Handing the
// file to xdg-open would say nothing: it counts as started as soon as it runs,
// whether or not anything opens the file in the end.)
bool startDefaultProgram(const std::string& path, std::string& why) {
  // FALSE: the program found need not support URIs.
  GAppInfo* program = g_app_info_get_default_for_type(kWorkbookType, FALSE);
  if (!program) {
    why = std::string("the desktop has no program for ") + kWorkbookType;
    return false;
  }
  GFile* file = g_file_new_for_path(path.c_str());
  // A one-element GList on the stack holds the file.
  GList files = {file, nullptr, nullptr};
  GError* error = nullptr;
  const bool started = g_app_info_launch(program, &files, nullptr, &error);
  // The reason names the program and, when GIO gave one, its error message.
  if (!started) why = std::string(g_app_info_get_name(program)) + " cannot be started: " + (error ? error->message : "");
  if (error) g_error_free(error);
  g_object_unref(file);
  // Both references taken above are released on every path past the first return.
  g_object_unref(program);
  return started;
}

void openWorkbook(const std::string& path) {
  // With PARLEX_EXPORT_NO_OPEN set to anything, even empty, the file is saved but not opened.
  if (std::getenv("PARLEX_EXPORT_NO_OPEN")) return;
  std::string why;
  // A failure to open is only reported; the workbook stays written.
  if (!startDefaultProgram(path, why)) {
    std::cerr << "No program opened the workbook " << path << ": " << why << std::endl;
    platform::messageBox("The workbook was saved as \"" + path + "\", but no program to open it was found.",
                         "Export", wxOK | wxICON_INFORMATION);
  }
}

class ApplicationObject : public Object {
 public:
  // Each application has its own AppState, so separate applications share no workbooks.
  ApplicationObject() : app_(std::make_shared<AppState>()) {
    addProperty(u"Workbooks", [this](Variant& result) {
      result = Variant::dispatch(std::make_shared<WorkbooksObject>(app_));
      return au::S_OK;
    });
    addProperty(u"ActiveWorkbook", [this](Variant& result) {
      // A null dispatch before any workbook has been added.
      result = Variant::dispatch(app_->active ? std::make_shared<WorkbookObject>(app_->active) : nullptr);
      return au::S_OK;
    });
    addProperty(u"ActiveSheet", [this](Variant& result) {
      result = activeSheetOf(app_->active);
      return au::S_OK;
    });
    addProperty(
        u"Visible",
        [this](Variant& result) {
          result = Variant::boolean(app_->visible);
          return au::S_OK;
        },
        [this](const Variant& value) {
          std::int32_t visible = 0;
          if (au::failed(au::variantToInt(value, visible))) return au::DISP_E_TYPEMISMATCH;
          return putVisible(visible != 0);
        });
  }

 private:
  // Hiding only records the flag. Showing writes and opens, in order, each workbook not yet
  // written; the first failure returns its error with visible unchanged and the later workbooks
  // unwritten, and a workbook added after a successful show is written by the next show.
  HResult putVisible(bool visible) {
    if (!visible) {
      app_->visible = false;
      return au::S_OK;
    }
    for (const auto& book : app_->workbooks) {
      if (!book->writtenPath.empty()) continue;
      const HResult hr = writeWorkbook(*book);
      if (au::failed(hr)) return hr;
      openWorkbook(book->writtenPath);
    }
    app_->visible = true;
    return au::S_OK;
  }

  std::shared_ptr<AppState> app_;
};

// Reads a column of letters and a row of digits from `s` at `i`, each with an
// optional '$' in front.
bool parseCell(const std::string& s, std::size_t& i, int& row, int& column) {
  // Up to 4 letters and 8 digits are read; any more end the parse early and are left for
  // parseRange to refuse. "AA10" gives c = 1 × 26 + 1 = 27 and r = 10, so column 26 and row 9,
  // zero-based.
  if (i < s.size() && s[i] == '$') ++i;
  long long c = 0;
  std::size_t letters = 0;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])) && letters < 4) {
    c = c * 26 + (std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 1);
    ++i, ++letters;
  }
  // No letters, or a column past kMaxColumns, is refused.
  if (letters == 0 || c > kMaxColumns) return false;
  if (i < s.size() && s[i] == '$') ++i;
  long long r = 0;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 8) {
    r = r * 10 + (s[i] - '0');
    ++i, ++digits;
  }
  // Row 0 and rows past kMaxRows are refused.
  if (digits == 0 || r < 1 || r > kMaxRows) return false;
  row = static_cast<int>(r - 1);
  column = static_cast<int>(c - 1);
  return true;
}

}  // namespace

// An address is one cell, or two joined by ':', with letters in either case and an optional '$';
// the whole text must be read, so a trailing blank is refused, and the corners are kept in the
// order given.
bool parseRange(const std::string& address, CellRange& out) {
  std::size_t i = 0;
  CellRange r;
  if (!parseCell(address, i, r.firstRow, r.firstColumn)) return false;
  r.lastRow = r.firstRow;
  r.lastColumn = r.firstColumn;
  if (i < address.size() && address[i] == ':') {
    ++i;
    if (!parseCell(address, i, r.lastRow, r.lastColumn)) return false;
  }
  if (i != address.size()) return false;
  out = r;
  return true;
}

// The local time as Parlex-YYYY-MM-DD_hh-mm-ss, with "-n" added for n above 1, then ".xlsx".
std::string exportFileName(const std::tm& when, int n) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "Parlex-%04d-%02d-%02d_%02d-%02d-%02d", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  std::string name = stamp;
  if (n > 1) name += "-" + std::to_string(n);
  return name + ".xlsx";
}

// A relative path, so the folder lies in the working directory of the process.
std::filesystem::path exportFolder() { return std::filesystem::path("Exports"); }

// Each call makes a new application with its own workbooks.
std::shared_ptr<au::Dispatch> createApplication() { return std::make_shared<ApplicationObject>(); }

}  // namespace spreadsheet
}  // namespace platform
