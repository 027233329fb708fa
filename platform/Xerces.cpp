/*
 * Counts the holders of the Xerces library under one mutex, starting it for the first holder and
 * stopping it when the last one goes. BoundedDomParser first refuses a document that is too large,
 * or whose tag holds too many attributes, using a quick scan of the markup. While parsing, it
 * counts depth, nodes and declarations in the parser's callbacks, and a breach is turned into a
 * fatal error, so the parse stops. The first refusal and the first (preferably fatal) parser error
 * are each kept with their position, and reason() reports the refusal ahead of the error.
 * ElementWalk and elementsNamed read elements from a parsed tree in one pass.
 */
#include "platform/Xerces.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>
#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/dom/DOMNodeFilter.hpp>
#include <xercesc/dom/DOMNodeIterator.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/validators/DTD/DTDAttDef.hpp>
#include <xercesc/validators/DTD/DTDElementDecl.hpp>
#include <xercesc/validators/DTD/DTDEntityDecl.hpp>

#include <cstring>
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
// The number of holders whose start succeeded; it changes only under countMutex().
int gCount = 0;
// A one-shot flag, used only when a start would really initialise the library (gCount is 0), so it
// does not touch holders that join a library already running.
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
  // A holder whose start failed added nothing to gCount, so it takes nothing away.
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
  // A holder that started is kept as it is; only a failed one is replaced, and its failed start
  // has left gCount as it was.
  if (use && use->ok()) return true;
  use = std::make_unique<XercesUse>();
  if (use->ok()) return true;
  reportStartFailure(*use, who);
  return false;
}

namespace {

// A UTF-16 document (known by its byte-order mark or its first "<") as its
// markup reads: its code units, a character beyond ASCII standing as "x".
// False for any other document, whose markup reads byte by byte as it is.
bool utf16MarkupView(const std::string& bytes, std::string& view) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (bytes.size() < 2) return false;
  // A byte-order mark, or "<" followed or preceded by a zero byte, tells the byte order. For
  // example "<\0a\0" is little-endian and gives the view "<a".
  const bool little = (at(0) == 0xFF && at(1) == 0xFE) || (at(0) == '<' && at(1) == 0);
  const bool big = (at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0 && at(1) == '<');
  if (!little && !big) return false;
  view.reserve(bytes.size() / 2);
  // Two bytes make one code unit, and an odd last byte is dropped. Each unit becomes one character
  // of the view, so a surrogate pair becomes "xx", and columns in the view count code units.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned unit = little ? at(i) | (at(i + 1) << 8) : (at(i) << 8) | at(i + 1);
    view.push_back(unit < 0x80 ? static_cast<char>(unit) : 'x');
  }
  return true;
}

// Reads over markup without parsing it, to count what a tag holds before
// the parser spends time on it.
class MarkupScan {
 public:
  explicit MarkupScan(const std::string& text) : text_(text) {}

  // The first tag with more than `limit` attributes (counted by their "="
  // outside quoted values): true, with where it starts.
  bool crowdedTag(std::size_t limit, std::uint64_t& line, std::uint64_t& column) {
    // Each pass starts at a "<". Comments, CDATA sections, processing instructions, declarations
    // and end tags are stepped over, so that a "=" inside them is never counted.
    while ((i_ = text_.find('<', i_)) != std::string::npos) {
      if (starts("<!--")) {
        skipPast("-->");
      } else if (starts("<![CDATA[")) {
        skipPast("]]>");
      } else if (starts("<?")) {
        skipPast("?>");
      } else if (starts("<!")) {
        skipDeclaration();
      } else if (starts("</")) {
        skipPast(">");
      } else if (countAttributes() > limit) {
        where(line, column);
        return true;
      }
    }
    return false;
  }

 private:
  bool starts(const char* s) const { return text_.compare(i_, std::strlen(s), s) == 0; }
  void skipPast(const char* end) {
    // The search starts after the "<", and an end that is never found puts the scan at the end of
    // the text, which ends the loop.
    const std::size_t at = text_.find(end, i_ + 1);
    i_ = at == std::string::npos ? text_.size() : at + std::strlen(end);
  }
  void skipQuoted() {
    // The quote character at i_ is the one that closes the value. The scan then sits just past the
    // closing quote, or at the end of the text.
    const std::size_t at = text_.find(text_[i_], i_ + 1);
    i_ = at == std::string::npos ? text_.size() : at + 1;
  }
  // A declaration such as the document type, with its internal subset.
  void skipDeclaration() {
    i_ += 2;
    bool subset = false;
    // A ">" inside the internal subset ("[...]") belongs to a declaration within it and does not
    // end the document type. Quoted literals are stepped over, so a bracket or ">" inside them
    // does nothing.
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '"' || c == '\'') {
        skipQuoted();
      } else if (subset && starts("<!--")) {
        skipPast("-->");
      } else if (c == '[') {
        subset = true;
        ++i_;
      } else if (c == ']') {
        subset = false;
        ++i_;
      } else if (c == '>' && !subset) {
        ++i_;
        return;
      } else {
        ++i_;
      }
    }
  }
  // A start tag: its attributes, and past its end.
  std::size_t countAttributes() {
    start_ = i_;
    std::size_t count = 0;
    // For example `<a x="1" y='=2'>` counts 2, because the "=" inside the quoted value is skipped.
    for (++i_; i_ < text_.size(); ++i_) {
      const char c = text_[i_];
      if (c == '"' || c == '\'') {
        skipQuoted();
        // skipQuoted has already moved past the closing quote, and this step undoes the loop's
        // increment so that the character after the quote is still looked at.
        --i_;
      } else if (c == '=') {
        ++count;
      } else if (c == '>') {
        ++i_;
        break;
      }
    }
    return count;
  }
  void where(std::uint64_t& line, std::uint64_t& column) const {
    line = 1;
    std::size_t lineStart = 0;
    for (std::size_t k = 0; k < start_; ++k) {
      if (text_[k] == '\n') {
        ++line;
        lineStart = k + 1;
      }
    }
    column = start_ - lineStart + 1;
  }

  // This is a reference: the text must live as long as the scan.
  const std::string& text_;
  std::size_t i_ = 0;
  std::size_t start_ = 0;
};

}  // namespace

BoundedDomParser::BoundedDomParser(const std::size_t maxDepth, const std::size_t maxNodes)
    : maxDepth_(maxDepth), maxNodes_(maxNodes) {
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
  // Every error comes here as well as to the count, without an error handler
  // (which would change what the parse does on a fatal error).
  getScanner()->setErrorReporter(this);
}

void BoundedDomParser::parseDocument(const std::string& bytes, const std::string& id, const std::size_t maxBytes) {
  // Every count and every kept message is reset, so one parser can read several documents in turn.
  depth_ = 0;
  nodes_ = 0;
  attributeDefinitions_.clear();
  refused_ = Place();
  firstError_ = Place();
  firstIsFatal_ = false;
  if (bytes.size() > maxBytes) {
    refused_.text = "it holds " + std::to_string(bytes.size()) + " bytes, more than the " + std::to_string(maxBytes) +
                    " a document of its kind may hold";
    return;
  }
  {
    std::string utf16View;
    // `markup` refers either to utf16View or to bytes, and both live until the scan at the end of
    // this block is done. The scan's line and column go straight into refused_.
    const std::string& markup = utf16MarkupView(bytes, utf16View) ? utf16View : bytes;
    if (MarkupScan(markup).crowdedTag(kMaxAttributesPerElement, refused_.line, refused_.column)) {
      refused_.text = "a tag holds more than " + std::to_string(kMaxAttributesPerElement) + " attributes";
      return;
    }
  }
  const std::u16string name = fromUtf8(id);
  // `name` lives until parse() returns.
  const xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(),
                                          reinterpret_cast<const XMLCh*>(name.c_str()));
  parse(source);
}

bool BoundedDomParser::parseOrReport(const std::string& bytes, const std::string& id, const std::size_t maxBytes,
                                     const std::string& who, const std::string& shownName) {
  parseDocument(bytes, id, maxBytes);
  const XMLSize_t errors = getErrorCount();
  // A refusal made before parsing calls no parser code, so only the reason line is written when
  // the parser counted no errors.
  if (errors == 0 && refusal().empty()) return true;
  if (errors != 0) std::cerr << who << ": Parsing error count: " << errors << std::endl;
  std::cerr << who << ": " << reason(shownName) << std::endl;
  return false;
}

std::string BoundedDomParser::describe(const Place& place, const std::string& document) {
  std::string text = document.empty() ? place.text : document + ": " + place.text;
  if (place.line != 0)
    text += " (line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + ")";
  return text;
}

std::string BoundedDomParser::reason(const std::string& document) const {
  // The refusal comes first because refuse() also raises a fatal error, whose text would name the
  // entity-expansion limit and not the actual cause.
  if (!refused_.text.empty()) return describe(refused_, document);
  if (!firstError_.text.empty()) return describe(firstError_, document);
  return std::string();
}

void BoundedDomParser::entityDecl(const xercesc::DTDEntityDecl& decl, const bool isPEDecl, const bool isIgnored) {
  // A refused entity is never passed to the base class, so it is never declared.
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
  else if (++attributeDefinitions_[&element] > kMaxAttributesPerElement)
    refuse("the element type '" + toUtf8(element.getFullName()) + "' is declared with more than " +
           std::to_string(kMaxAttributesPerElement) + " attributes");
  else
    xercesc::XercesDOMParser::attDef(element, def, ignoring);
}

void BoundedDomParser::startElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId,
                                    const XMLCh* prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes,
                                    const XMLSize_t count, const bool isEmpty, const bool isRoot) {
  if (count > kMaxAttributesPerElement) {
    refuse("the element '" + toUtf8(decl.getFullName()) + "' has more than " +
           std::to_string(kMaxAttributesPerElement) + " attributes");
    return;
  }
  // depth_ is the number of open elements. With maxDepth_ 2 the root raises it to 1 and a child
  // raises it to 2, so a grandchild is refused.
  if (maxDepth_ != 0 && depth_ >= maxDepth_) {
    refuse("elements are nested deeper than " + std::to_string(maxDepth_) + " levels");
    return;
  }
  // One node for the element and one for each of its attributes. On refusal the element is not
  // passed to the base class.
  if (!addNodes(1 + count)) return;
  // An empty element opens no level, so only a non-empty one raises the depth that endElement
  // lowers again.
  if (!isEmpty) ++depth_;
  xercesc::XercesDOMParser::startElement(decl, urlId, prefix, attributes, count, isEmpty, isRoot);
}

void BoundedDomParser::endElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId, const bool isRoot,
                                  const XMLCh* prefix) {
  // The guard keeps the unsigned count from wrapping below zero.
  if (depth_ > 0) --depth_;
  xercesc::XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
}

void BoundedDomParser::docCharacters(const XMLCh* chars, const XMLSize_t length, const bool cdataSection) {
  if (addNodes(1)) xercesc::XercesDOMParser::docCharacters(chars, length, cdataSection);
}

void BoundedDomParser::ignorableWhitespace(const XMLCh* chars, const XMLSize_t length, const bool cdataSection) {
  // Kept as text only when the parser is asked to.
  if (!getIncludeIgnorableWhitespace() || addNodes(1))
    xercesc::XercesDOMParser::ignorableWhitespace(chars, length, cdataSection);
}

void BoundedDomParser::docComment(const XMLCh* comment) {
  if (addNodes(1)) xercesc::XercesDOMParser::docComment(comment);
}

void BoundedDomParser::docPI(const XMLCh* target, const XMLCh* data) {
  if (addNodes(1)) xercesc::XercesDOMParser::docPI(target, data);
}

bool BoundedDomParser::addNodes(const std::size_t count) {
  nodes_ += count;
  // For example, with maxNodes_ 10 an element with 9 attributes brings the count to 10 and is
  // accepted, and the text after it makes 11 and is refused. The count keeps growing after a
  // refusal.
  if (maxNodes_ == 0 || nodes_ <= maxNodes_) return true;
  refuse("it holds more than " + std::to_string(maxNodes_) +
         " nodes (elements, attributes and pieces of text), the most a document of its kind may hold");
  return false;
}

void BoundedDomParser::error(unsigned int, const XMLCh*, const xercesc::XMLErrorReporter::ErrTypes type,
                             const XMLCh* text, const XMLCh*, const XMLCh*, const XMLFileLoc line,
                             const XMLFileLoc column) {
  // The first error, or the first fatal one after errors that were not (a
  // document type that declares nothing makes every element one): the fatal
  // error is why the parser stopped.
  const bool fatal = type == xercesc::XMLErrorReporter::ErrType_Fatal;
  // Once a fatal error is kept, nothing replaces it. Among errors that are not fatal, the first
  // one stays.
  if (!firstError_.text.empty() && (firstIsFatal_ || !fatal)) return;
  firstIsFatal_ = fatal;
  firstError_.line = line;
  firstError_.column = column;
  firstError_.text = toUtf8(text);
}

void BoundedDomParser::refuse(const std::string& why) {
  // Only the first reason and its position are kept, but each call raises the fatal error again.
  if (refused_.text.empty()) {
    refused_.text = why;
    if (const xercesc::Locator* at = getScanner()->getLocator()) {
      refused_.line = at->getLineNumber();
      refused_.column = at->getColumnNumber();
    }
  }
  // A fatal error, on which the parser stops: nothing declared after it is
  // read, and nothing is expanded.
  getScanner()->emitError(xercesc::XMLErrs::EntityExpansionLimitExceeded,
                          std::to_string(kMaxEntityTextLength).c_str());
}

std::unique_ptr<BoundedDomParser> makeDomParser(const std::size_t maxDepth, const std::size_t maxNodes) {
  return std::make_unique<BoundedDomParser>(maxDepth, maxNodes);
}

namespace {

xercesc::DOMDocument* documentOf(xercesc::DOMNode* node) {
  // A document node has no owner document, so it is used as it is.
  return node->getNodeType() == xercesc::DOMNode::DOCUMENT_NODE ? static_cast<xercesc::DOMDocument*>(node)
                                                                  : node->getOwnerDocument();
}

}  // namespace

ElementWalk::ElementWalk(xercesc::DOMNode* root)
    : it_(documentOf(root)->createNodeIterator(root, xercesc::DOMNodeFilter::SHOW_ELEMENT, nullptr, true)) {}

// The iterator belongs to the tree's document, so the walk must end before that document is
// released.
ElementWalk::~ElementWalk() { it_->release(); }

xercesc::DOMElement* ElementWalk::next() { return static_cast<xercesc::DOMElement*>(it_->nextNode()); }

std::vector<xercesc::DOMElement*> elementsNamed(xercesc::DOMNode* root, const XMLCh* name) {
  std::vector<xercesc::DOMElement*> found;
  ElementWalk walk(root);
  while (xercesc::DOMElement* element = walk.next())
    if (xercesc::XMLString::equals(element->getNodeName(), name)) found.push_back(element);
  return found;
}

void reportParseException(const std::string& who) {
  try {
    // This rethrows the exception being handled, so it must be called inside a catch block; called
    // outside one, the rethrow calls std::terminate.
    throw;
  } catch (const xercesc::DOMException& e) {
    std::cerr << who << ": DOM Exception parsing reports: ";
    // A DOM exception without a message is reported by its numeric code.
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
