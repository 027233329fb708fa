#pragma once
// A small automation layer: objects reached by member name through a dispatch
// interface (property get, property put, method call), the variants that carry
// values to and from them, two-dimensional arrays with their own lower bounds,
// and result codes in the usual automation form (negative means failure).
//
// Objects are created from a program id ("Excel.Application" names the
// spreadsheet writer of platform/Spreadsheet.h). Member names and texts inside
// variants are 16-bit strings (UTF-16); the program's own text is UTF-8 and is
// converted at this boundary with toBstr / fromBstr.

#include "platform/Utf.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
namespace automation {

// ---- Result codes -----------------------------------------------------------

using HResult = std::int32_t;

constexpr HResult hresult(std::uint32_t code) { return static_cast<HResult>(code); }

constexpr HResult S_OK = 0;
constexpr HResult E_FAIL = hresult(0x80004005u);
constexpr HResult E_INVALIDARG = hresult(0x80070057u);
constexpr HResult E_POINTER = hresult(0x80004003u);
constexpr HResult E_OUTOFMEMORY = hresult(0x8007000Eu);
constexpr HResult E_ACCESSDENIED = hresult(0x80070005u);
constexpr HResult DISP_E_MEMBERNOTFOUND = hresult(0x80020003u);
constexpr HResult DISP_E_PARAMNOTFOUND = hresult(0x80020004u);
constexpr HResult DISP_E_TYPEMISMATCH = hresult(0x80020005u);
constexpr HResult DISP_E_UNKNOWNNAME = hresult(0x80020006u);
constexpr HResult DISP_E_EXCEPTION = hresult(0x80020009u);
constexpr HResult DISP_E_OVERFLOW = hresult(0x8002000Au);
constexpr HResult DISP_E_BADINDEX = hresult(0x8002000Bu);
constexpr HResult DISP_E_BADPARAMCOUNT = hresult(0x8002000Eu);
constexpr HResult CO_E_CLASSSTRING = hresult(0x800401F3u);
constexpr HResult REGDB_E_CLASSNOTREG = hresult(0x80040154u);
constexpr HResult STG_E_CANTSAVE = hresult(0x80030103u);

constexpr bool failed(HResult hr) { return hr < 0; }
constexpr bool succeeded(HResult hr) { return hr >= 0; }

// ---- Invocation kinds and dispatch ids --------------------------------------

constexpr std::uint16_t DISPATCH_METHOD = 1;
constexpr std::uint16_t DISPATCH_PROPERTYGET = 2;
constexpr std::uint16_t DISPATCH_PROPERTYPUT = 4;

using DispId = std::int32_t;
constexpr DispId DISPID_UNKNOWN = -1;
constexpr DispId DISPID_PROPERTYPUT = -3;

// ---- Variants ---------------------------------------------------------------

enum VarType : std::uint16_t {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_DATE = 7,  // days since 1899-12-30 in dblVal, the time of day as the fraction
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_INT = 22,
  VT_ARRAY = 0x2000,
};

class Dispatch;
class SafeArray;

// A tagged value. Copies are deep: a copied array is a new array.
class Variant {
 public:
  Variant();
  ~Variant();
  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;

  static Variant i4(std::int32_t value);
  static Variant integer(std::int32_t value);  // VT_INT
  static Variant real(double value);
  static Variant date(double days);  // VT_DATE
  static Variant boolean(bool value);
  static Variant bstr(std::u16string text);
  static Variant text(const std::string& utf8);  // VT_BSTR from UTF-8 text
  static Variant dispatch(std::shared_ptr<Dispatch> object);
  static Variant array(std::unique_ptr<SafeArray> elements);  // VT_ARRAY | VT_VARIANT

  std::uint16_t vt = VT_EMPTY;
  std::int32_t lVal = 0;  // VT_I4, VT_INT, VT_BOOL (-1 true, 0 false)
  double dblVal = 0.0;    // VT_R8, VT_DATE
  std::u16string bstrVal;
  std::shared_ptr<Dispatch> pdispVal;
  std::unique_ptr<SafeArray> parray;
};

// Resets a variant to VT_EMPTY, releasing what it holds.
void variantInit(Variant& v);
void variantClear(Variant& v);

// Whole-number value of an integer-like variant (VT_I4, VT_INT, VT_BOOL, or a
// VT_R8 that holds a whole number in range); DISP_E_TYPEMISMATCH otherwise.
HResult variantToInt(const Variant& v, std::int32_t& out);

// ---- Arrays -----------------------------------------------------------------

struct SafeArrayBound {
  std::uint32_t elements;
  std::int32_t lowerBound;
};

// An array of variants with one or two dimensions, each with its own element
// count and lower bound. Index order is the dimension order: for a table,
// indices[0] is the row and indices[1] the column.
class SafeArray {
 public:
  SafeArray(std::vector<SafeArrayBound> bounds);

  unsigned dimensions() const { return static_cast<unsigned>(bounds_.size()); }
  const SafeArrayBound& bound(unsigned dimension) const { return bounds_[dimension]; }

  HResult putElement(const std::int32_t* indices, const Variant& value);
  HResult getElement(const std::int32_t* indices, Variant& value) const;

 private:
  bool offset(const std::int32_t* indices, std::size_t& out) const;

  std::vector<SafeArrayBound> bounds_;
  std::vector<Variant> elements_;
};

// Only arrays of variants with one or two dimensions are made; anything else
// (or more elements than memory allows) returns null.
std::unique_ptr<SafeArray> safeArrayCreate(std::uint16_t vt, unsigned dimensions, const SafeArrayBound* bounds);
HResult safeArrayPutElement(SafeArray* array, const std::int32_t* indices, const Variant& value);
HResult safeArrayGetElement(const SafeArray* array, const std::int32_t* indices, Variant& value);

// ---- Dispatch ---------------------------------------------------------------

// Arguments of one call, last argument first. A property put carries the new
// value as the first entry and names it with DISPID_PROPERTYPUT.
struct DispParams {
  std::vector<Variant> args;
  std::vector<DispId> namedArgs;
};

class Dispatch {
 public:
  virtual ~Dispatch() = default;
  // Looks a member up by name (case-insensitive for ASCII letters).
  virtual HResult getIDsOfNames(const std::u16string& name, DispId& id) = 0;
  virtual HResult invoke(DispId id, std::uint16_t flags, const DispParams& params, Variant* result) = 0;
};

// ---- Classes and activation -------------------------------------------------

using Clsid = std::u16string;
using ClassFactory = std::function<std::shared_ptr<Dispatch>()>;

constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;

// Thread initialisation: nothing needs setting up here, so both are no-ops that
// report success, kept so that callers pair them as they would anywhere else.
HResult coInitialize();
void coUninitialize();

// Finds the class registered under a program id; CO_E_CLASSSTRING when none is.
HResult clsidFromProgId(const std::u16string& progId, Clsid& clsid);
// Creates an object of a registered class; REGDB_E_CLASSNOTREG when the class
// is unknown, E_FAIL when its factory could not make an object.
HResult coCreateInstance(const Clsid& clsid, std::uint32_t context, std::shared_ptr<Dispatch>& object);

// Registers (or, with an empty factory, removes) the class of a program id.
// Returns the factory that was registered before. "Excel.Application" is
// registered from the start.
ClassFactory registerClass(const std::u16string& progId, ClassFactory factory);

// ---- Error information ------------------------------------------------------

// What an object says of why its call failed, in plain words that a user may
// read: the object sets it before it returns the failure, and the caller takes
// it (which clears it) after the failed call. One description per thread; a
// call that fails without setting one leaves none.
void setErrorInfo(const std::string& description);
std::string takeErrorInfo();

// ---- Text -------------------------------------------------------------------

// UTF-8 <-> UTF-16 (platform/Utf.h).
inline std::u16string toBstr(const std::string& utf8) { return utf8ToUtf16(utf8); }
inline std::string fromBstr(const std::u16string& utf16) { return utf16ToUtf8(utf16); }

}  // namespace automation
}  // namespace platform
