#include "app/Export.h"

#include "platform/MessageBox.h"

#include <wx/defs.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <memory>

using automation::Dispatch;
using automation::HResult;
using automation::Variant;

namespace {

constexpr long kErrorBoxStyle = wxOK | wxICON_ERROR | wxSTAY_ON_TOP;
// The spreadsheet's value for centred text, also used as "merge" (non-zero).
constexpr std::int32_t kCentre = -4108;

template <class... Values>
std::string format(const char* pattern, Values... values) {
  const int size = std::snprintf(nullptr, 0, pattern, values...);
  if (size <= 0) return pattern;
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, values...);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

unsigned long code(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Takes the object out of a result variant.
std::shared_ptr<Dispatch> take(Variant& result) {
  std::shared_ptr<Dispatch> object = std::move(result.pdispVal);
  automation::variantClear(result);
  return object;
}

}  // namespace

HResult AutoWrap(int autoType, Variant* result, Dispatch* disp, const std::u16string& name,
                 const std::vector<Variant>& args) {
  if (!disp) {
    platform::messageBox("NULL IDispatch passed to AutoWrap()", "Error", kErrorBoxStyle);
    return automation::E_POINTER;
  }
  const std::string memberName = automation::fromBstr(name);

  automation::DispId id = automation::DISPID_UNKNOWN;
  HResult hr = disp->getIDsOfNames(name, id);
  if (automation::failed(hr)) {
    platform::messageBox(format("IDispatch::GetIDsOfNames(\"%s\") failed w/err 0x%08lx", memberName.c_str(), code(hr)),
                         "AutoWrap()", kErrorBoxStyle);
    return hr;
  }

  automation::DispParams params;
  params.args = args;
  if (autoType & automation::DISPATCH_PROPERTYPUT) params.namedArgs.push_back(automation::DISPID_PROPERTYPUT);

  hr = disp->invoke(id, static_cast<std::uint16_t>(autoType), params, result);
  if (automation::failed(hr)) {
    platform::messageBox(format("IDispatch::Invoke(\"%s\"=%08lx) failed w/err 0x%08lx", memberName.c_str(), code(id),
                                code(hr)),
                         "AutoWrap()", kErrorBoxStyle);
    return hr;
  }
  return hr;
}

HResult writeRange(Dispatch* sheet, const Variant& array, const std::string& address, const std::string& fontName,
                   int size, bool bold) {
  using automation::DISPATCH_PROPERTYGET;
  using automation::DISPATCH_PROPERTYPUT;

  Variant result;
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
  const automation::SafeArrayBound bounds[2] = {{1, 1}, {1, 1}};
  std::unique_ptr<automation::SafeArray> cells = automation::safeArrayCreate(automation::VT_VARIANT, 2, bounds);
  if (!cells) return automation::E_FAIL;
  const std::int32_t first[2] = {1, 1};
  automation::safeArrayPutElement(cells.get(), first, Variant::text(title));
  const Variant array = Variant::array(std::move(cells));

  Variant result;
  HResult hr = AutoWrap(automation::DISPATCH_PROPERTYGET, &result, sheet, u"Range", 1, Variant::text(mergeRange));
  if (automation::failed(hr)) return hr;
  const std::shared_ptr<Dispatch> merged = take(result);
  hr = AutoWrap(automation::DISPATCH_PROPERTYPUT, nullptr, merged.get(), u"MergeCells", 1, Variant::i4(kCentre));
  if (automation::failed(hr)) return hr;

  return writeRange(sheet, array, titleCell, "Times New Roman", 14, true);
}
