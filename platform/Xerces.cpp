#include "platform/Xerces.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <mutex>

#include "platform/Utf.h"

namespace platform {
namespace {

std::mutex& countMutex() {
  static std::mutex m;
  return m;
}
int gCount = 0;
bool gFailNext = false;

}  // namespace

XercesUse::XercesUse() {
  std::lock_guard<std::mutex> lock(countMutex());
  if (gCount > 0) {
    ++gCount;
    ok_ = true;
    return;
  }
  if (gFailNext) {
    gFailNext = false;
    error_ = "the parser library was made to fail for a test";
    return;
  }
  try {
    xercesc::XMLPlatformUtils::Initialize();
    ++gCount;
    ok_ = true;
  } catch (const xercesc::XMLException& e) {
    error_ = toUtf8(e.getMessage());
  } catch (...) {
    error_ = "unknown error";
  }
}

XercesUse::~XercesUse() {
  if (!ok_) return;
  std::lock_guard<std::mutex> lock(countMutex());
  if (--gCount == 0) xercesc::XMLPlatformUtils::Terminate();
}

void XercesUse::failNextStartForTesting() {
  std::lock_guard<std::mutex> lock(countMutex());
  gFailNext = true;
}

int XercesUse::activeCount() {
  std::lock_guard<std::mutex> lock(countMutex());
  return gCount;
}

std::string toUtf8(const XMLCh* text) { return utf16ToUtf8(text); }

std::u16string fromUtf8(const std::string& text) { return utf8ToUtf16(text); }

}  // namespace platform
