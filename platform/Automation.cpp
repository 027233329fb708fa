/*
 * Implements the automation layer: tagged variants, multi-dimensional variant arrays, a table of
 * program ids mapped to object factories, creation of objects from that table, and a per-thread
 * error description. To create an object, clsidFromProgId lower-cases the ASCII letters of a
 * program id and checks the table. coCreateInstance then folds the class id again and calls the
 * stored factory. The table is a function-local static that is seeded on first use and shared by
 * lookup, creation and registerClass. The error text is thread_local, so each thread sees only its
 * own.
 */
#include "platform/Automation.h"

#include "platform/Spreadsheet.h"

#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <utility>

namespace platform {
namespace automation {

// ---- Variant ----------------------------------------------------------------

Variant::Variant() = default;
Variant::~Variant() = default;
Variant::Variant(Variant&& other) noexcept = default;
Variant& Variant::operator=(Variant&& other) noexcept = default;

// The array is deep-copied, but pdispVal is a shared_ptr copy, so both variants refer to the same
// object.
Variant::Variant(const Variant& other)
    : vt(other.vt),
      lVal(other.lVal),
      dblVal(other.dblVal),
      bstrVal(other.bstrVal),
      pdispVal(other.pdispVal),
      parray(other.parray ? std::make_unique<SafeArray>(*other.parray) : nullptr) {}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The whole copy is built first, so if copying an array throws, *this keeps its old value.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Variant Variant::i4(std::int32_t value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

Variant Variant::integer(std::int32_t value) {
  Variant v;
  v.vt = VT_INT;
  v.lVal = value;
  return v;
}

Variant Variant::real(double value) {
  Variant v;
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

Variant Variant::date(double days) {
  Variant v;
  v.vt = VT_DATE;
  v.dblVal = days;
  return v;
}

Variant Variant::boolean(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.lVal = value ? -1 : 0;
  return v;
}

Variant Variant::bstr(std::u16string text) {
  Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = std::move(text);
  return v;
}

Variant Variant::text(const std::string& utf8) { return bstr(toBstr(utf8)); }

Variant Variant::dispatch(std::shared_ptr<Dispatch> object) {
  Variant v;
  v.vt = VT_DISPATCH;
  v.pdispVal = std::move(object);
  return v;
}

Variant Variant::array(std::unique_ptr<SafeArray> elements) {
  Variant v;
  // A null array gives a VT_EMPTY variant, never an array variant without an array.
  if (!elements) return v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = std::move(elements);
  return v;
}

void variantInit(Variant& v) { v = Variant(); }
void variantClear(Variant& v) { v = Variant(); }

HResult variantToInt(const Variant& v, std::int32_t& out) {
  switch (v.vt) {
    case VT_I4:
    case VT_INT:
    // A true VT_BOOL converts to -1, not 1.
    case VT_BOOL:
      out = v.lVal;
      return S_OK;
    case VT_R8:
      // NaN, infinities and fractions are mismatches; 2.5 fails here, while 3e9 passes and then
      // fails the range check below as overflow.
      if (!std::isfinite(v.dblVal) || v.dblVal != std::floor(v.dblVal)) return DISP_E_TYPEMISMATCH;
      if (v.dblVal < std::numeric_limits<std::int32_t>::min() || v.dblVal > std::numeric_limits<std::int32_t>::max())
        return DISP_E_OVERFLOW;
      out = static_cast<std::int32_t>(v.dblVal);
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// ---- SafeArray --------------------------------------------------------------

SafeArray::SafeArray(std::vector<SafeArrayBound> bounds) : bounds_(std::move(bounds)) {
  // With no bounds the count is 1; any dimension of 0 elements makes the array empty. This product
  // is unchecked, which is why safeArrayCreate checks the same product before constructing.
  std::size_t count = 1;
  for (const SafeArrayBound& b : bounds_) count *= b.elements;
  elements_.resize(count);
}

bool SafeArray::offset(const std::int32_t* indices, std::size_t& out) const {
  // The caller must pass one index per dimension; a null pointer is reported as a bad index.
  if (!indices) return false;
  std::size_t result = 0;
  for (std::size_t d = 0; d < bounds_.size(); ++d) {
    // The subtraction is done in 64 bits so that extreme indices and lower bounds cannot overflow.
    // With bounds {3 elements, lower 1} and {4, lower 0}, indices {2, 3} give (2-1)*4 + 3 = 7, so
    // rows are stored one after another.
    const std::int64_t i = static_cast<std::int64_t>(indices[d]) - bounds_[d].lowerBound;
    if (i < 0 || i >= static_cast<std::int64_t>(bounds_[d].elements)) return false;
    result = result * bounds_[d].elements + static_cast<std::size_t>(i);
  }
  out = result;
  return true;
}

HResult SafeArray::putElement(const std::int32_t* indices, const Variant& value) {
  std::size_t at = 0;
  if (!offset(indices, at)) return DISP_E_BADINDEX;
  elements_[at] = value;
  return S_OK;
}

HResult SafeArray::getElement(const std::int32_t* indices, Variant& value) const {
  std::size_t at = 0;
  if (!offset(indices, at)) return DISP_E_BADINDEX;
  value = elements_[at];
  return S_OK;
}

std::unique_ptr<SafeArray> safeArrayCreate(std::uint16_t vt, unsigned dimensions, const SafeArrayBound* bounds) {
  if (vt != VT_VARIANT || dimensions < 1 || dimensions > 2 || !bounds) return nullptr;
  // Refuse sizes whose element count does not fit, rather than wrap around.
  std::size_t count = 1;
  for (unsigned d = 0; d < dimensions; ++d) {
    // The check keeps count times sizeof(Variant) within size_t, and dimensions of 0 elements skip
    // it to avoid dividing by zero.
    if (bounds[d].elements != 0 && count > std::numeric_limits<std::size_t>::max() / sizeof(Variant) / bounds[d].elements)
      return nullptr;
    count *= bounds[d].elements;
  }
  // Resizing the element vector can still throw; either exception becomes a null result.
  try {
    return std::make_unique<SafeArray>(std::vector<SafeArrayBound>(bounds, bounds + dimensions));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

HResult safeArrayPutElement(SafeArray* array, const std::int32_t* indices, const Variant& value) {
  if (!array) return E_INVALIDARG;
  return array->putElement(indices, value);
}

HResult safeArrayGetElement(const SafeArray* array, const std::int32_t* indices, Variant& value) {
  if (!array) return E_INVALIDARG;
  return array->getElement(indices, value);
}

// ---- Classes ----------------------------------------------------------------

namespace {

// Program ids compare without regard to ASCII case; the class id of a program
// id is its name in one case.
std::u16string foldCase(const std::u16string& s) {
  std::u16string out = s;
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// The map is built on first call, holding only the spreadsheet application until registerClass
// changes it.
std::map<std::u16string, ClassFactory>& classes() {
  static std::map<std::u16string, ClassFactory> table = {
      {foldCase(u"Excel.Application"), [] { return spreadsheet::createApplication(); }},
  };
  return table;
}

}  // namespace

HResult coInitialize() { return S_OK; }
void coUninitialize() {}

HResult clsidFromProgId(const std::u16string& progId, Clsid& clsid) {
  const std::u16string key = foldCase(progId);
  if (classes().count(key) == 0) return CO_E_CLASSSTRING;
  clsid = key;
  return S_OK;
}

HResult coCreateInstance(const Clsid& clsid, std::uint32_t context, std::shared_ptr<Dispatch>& object) {
  object.reset();
  // At least one of the two server bits must be set; any other bits are ignored.
  if ((context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)) == 0) return E_INVALIDARG;
  const auto it = classes().find(foldCase(clsid));
  // A key whose factory is empty counts as unregistered.
  if (it == classes().end() || !it->second) return REGDB_E_CLASSNOTREG;
  try {
    // A factory that throws or returns null both end in E_FAIL, with object left empty.
    object = it->second();
  } catch (const std::exception&) {
    object.reset();
  }
  return object ? S_OK : E_FAIL;
}

namespace {
thread_local std::string errorInfo;
}  // namespace

void setErrorInfo(const std::string& description) { errorInfo = description; }

std::string takeErrorInfo() {
  std::string description;
  // Swapping leaves the thread's text empty, so a second take returns an empty string.
  description.swap(errorInfo);
  return description;
}

ClassFactory registerClass(const std::u16string& progId, ClassFactory factory) {
  const std::u16string key = foldCase(progId);
  ClassFactory previous;
  const auto it = classes().find(key);
  if (it != classes().end()) {
    previous = std::move(it->second);
    classes().erase(it);
  }
  // An empty factory only removes the entry; the returned factory may itself be empty.
  if (factory) classes()[key] = std::move(factory);
  return previous;
}

}  // namespace automation
}  // namespace platform
