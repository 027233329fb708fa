#include "platform/Xerces.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/validators/DTD/DTDAttDef.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <iostream>
#include <mutex>
#include <string>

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

BoundedDomParser::BoundedDomParser() {
  setValidationScheme(Val_Auto);
  setDoNamespaces(false);
  setDoSchema(false);
  setCreateEntityReferenceNodes(false);
  // An external DTD or entity is not opened (a URL would be fetched): the
  // document fails instead.
  setLoadExternalDTD(false);
  setDisableDefaultEntityResolution(true);
  security_.setEntityExpansionLimit(kMaxEntityExpansions);
  setSecurityManager(&security_);
}

void BoundedDomParser::entityDecl(const xercesc::DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) {
  if (decl.getValueLen() > kMaxEntityTextLength)
    refuse("the entity \"" + toUtf8(decl.getName()) + "\" is longer than " + std::to_string(kMaxEntityTextLength) +
           " characters");
  else
    xercesc::XercesDOMParser::entityDecl(decl, isPEDecl, isIgnored);
}

void BoundedDomParser::attDef(const xercesc::DTDElementDecl& element, const xercesc::DTDAttDef& def,
                              const bool ignoring) {
  if (def.getValue() && xercesc::XMLString::stringLen(def.getValue()) > kMaxEntityTextLength)
    refuse("a default of an attribute is longer than " + std::to_string(kMaxEntityTextLength) + " characters");
  else
    xercesc::XercesDOMParser::attDef(element, def, ignoring);
}

void BoundedDomParser::refuse(const std::string& why) {
  if (refusal_.empty()) refusal_ = why;
  // A fatal error, on which the parser stops: nothing declared after it is
  // read, and nothing is expanded.
  getScanner()->emitError(xercesc::XMLErrs::EntityExpansionLimitExceeded,
                          std::to_string(kMaxEntityTextLength).c_str());
}

std::unique_ptr<BoundedDomParser> makeDomParser() { return std::make_unique<BoundedDomParser>(); }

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
