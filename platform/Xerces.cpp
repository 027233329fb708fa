#include "platform/Xerces.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

#include <iostream>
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

void reportStartFailure(const XercesUse& use, const std::string& who) {
  std::cerr << who << ": Cannot start Xerces parser!" << use.error() << std::endl;
}

bool startAgain(std::unique_ptr<XercesUse>& use, const std::string& who) {
  if (use && use->ok()) return true;
  use = std::make_unique<XercesUse>();
  if (use->ok()) return true;
  reportStartFailure(*use, who);
  return false;
}

std::unique_ptr<xercesc::XercesDOMParser> makeDomParser() {
  auto parser = std::make_unique<xercesc::XercesDOMParser>();
  setUpDomParser(*parser);
  return parser;
}

void setUpDomParser(xercesc::XercesDOMParser& parser) {
  parser.setValidationScheme(xercesc::XercesDOMParser::Val_Auto);
  parser.setDoNamespaces(false);
  parser.setDoSchema(false);
  parser.setCreateEntityReferenceNodes(false);
}

void reportParseException(const std::string& who) {
  try {
    throw;
  } catch (const xercesc::DOMException& e) {
    std::cerr << who << ": DOM Exception parsing reports: ";
    if (e.getMessage() && *e.getMessage())
      std::cerr << toUtf8(e.getMessage());
    else
      std::cerr << e.code;
    std::cerr << std::endl;
  } catch (const xercesc::XMLException& e) {
    std::cerr << who << ": XML Exception parsing reports: " << toUtf8(e.getMessage()) << std::endl;
  } catch (...) {
    std::cerr << who << ": An exception occured while parsing." << std::endl;
  }
}

std::string toUtf8(const XMLCh* text) { return utf16ToUtf8(text); }

std::u16string fromUtf8(const std::string& text) { return utf8ToUtf16(text); }

}  // namespace platform
