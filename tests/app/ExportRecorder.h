#pragma once
// A recording automation object for the export tests: logs every call with its
// arguments, as text, into a shared log.

#include "platform/Automation.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace exporttest {

using platform::automation::Variant;
namespace au = platform::automation;

// Exports never open a desktop application from a test, whatever the runner's
// environment says.
inline const bool kExportsStayClosed = ::setenv("PARLEX_EXPORT_NO_OPEN", "1", 1) == 0;

inline std::string describe(const Variant& v) {
  switch (v.vt) {
    case au::VT_EMPTY: return "empty";
    case au::VT_I4: return "i4:" + std::to_string(v.lVal);
    case au::VT_INT: return "int:" + std::to_string(v.lVal);
    case au::VT_BSTR: return "'" + au::fromBstr(v.bstrVal) + "'";
    case au::VT_ARRAY | au::VT_VARIANT: {
      const au::SafeArray& a = *v.parray;
      std::ostringstream out;
      out << "array[" << a.bound(0).elements << "x" << a.bound(1).elements << " from " << a.bound(0).lowerBound << ","
          << a.bound(1).lowerBound << "]";
      for (std::uint32_t r = 0; r < a.bound(0).elements; ++r)
        for (std::uint32_t c = 0; c < a.bound(1).elements; ++c) {
          const std::int32_t at[2] = {a.bound(0).lowerBound + static_cast<std::int32_t>(r),
                                      a.bound(1).lowerBound + static_cast<std::int32_t>(c)};
          Variant cell;
          a.getElement(at, cell);
          out << " " << describe(cell);
        }
      return out.str();
    }
    default: return "vt" + std::to_string(v.vt);
  }
}

// Every object logs its calls into one shared log; every get with a result
// returns a new recording object named after the member and its first argument. One member name can be made to fail.
class Recorder : public au::Dispatch {
 public:
  Recorder(std::string name, std::shared_ptr<std::vector<std::string>> log, std::string failing = {},
           au::HResult failure = au::DISP_E_EXCEPTION)
      : name_(std::move(name)), log_(std::move(log)), failing_(std::move(failing)), failure_(failure) {}

  au::HResult getIDsOfNames(const std::u16string& name, au::DispId& id) override {
    const std::string n = au::fromBstr(name);
    if (n == "Unknown") return au::DISP_E_UNKNOWNNAME;
    names_.push_back(n);
    id = static_cast<au::DispId>(names_.size() + 40);
    return au::S_OK;
  }

  au::HResult invoke(au::DispId id, std::uint16_t flags, const au::DispParams& params, Variant* result) override {
    const std::string& member = names_.at(static_cast<std::size_t>(id - 41));
    std::string line = name_ + "." + member + (flags == au::DISPATCH_PROPERTYPUT ? " put" : flags == au::DISPATCH_PROPERTYGET ? " get" : " call");
    for (const Variant& arg : params.args) line += " " + describe(arg);
    for (au::DispId named : params.namedArgs) line += " named:" + std::to_string(named);
    log_->push_back(line);
    if (member == failing_) return failure_;
    if (result && flags != au::DISPATCH_PROPERTYPUT) {
      const std::string arg = params.args.empty() ? "" : au::fromBstr(params.args[0].bstrVal);
      *result = Variant::dispatch(std::make_shared<Recorder>(member + "(" + arg + ")", log_, failing_, failure_));
    }
    return au::S_OK;
  }

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
  std::string failing_;
  au::HResult failure_;
  std::vector<std::string> names_;
};

// Puts a recording object model in place of the spreadsheet writer.
class RecordingSpreadsheet {
 public:
  RecordingSpreadsheet() : log(std::make_shared<std::vector<std::string>>()) {
    auto shared = log;
    previous_ = au::registerClass(u"Excel.Application",
                                  [shared] { return std::make_shared<Recorder>("app", shared); });
  }
  ~RecordingSpreadsheet() { au::registerClass(u"Excel.Application", previous_); }

  std::shared_ptr<std::vector<std::string>> log;

 private:
  au::ClassFactory previous_;
};

}  // namespace exporttest
