#pragma once
// What the XML readers share over Xerces-C: the counted start and stop of the
// parser library, and text conversion between the parser's 16-bit strings and
// UTF-8. Every reader holds an `XercesUse` for as long as it holds parser
// objects or strings; the library is started by the first and stopped by the
// last, and never stopped on behalf of a start that failed.

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class DOMNode;
class DOMNodeIterator;
XERCES_CPP_NAMESPACE_END

namespace platform {

class XercesUse {
 public:
  XercesUse();
  ~XercesUse();
  XercesUse(const XercesUse&) = delete;
  XercesUse& operator=(const XercesUse&) = delete;

  // The library started for this holder; when false, no parser call may be made.
  bool ok() const { return ok_; }
  // The parser library's own text of why it failed to start (empty when it started).
  const std::string& error() const { return error_; }

  // For tests: the next start that would initialise the library fails as if
  // the library had refused to start.
  static void failNextStartForTesting();
  // Number of holders that keep the library started.
  static int activeCount();

 private:
  bool ok_ = false;
  std::string error_;
};

// A start that failed is tried again: `use` is replaced by a new holder when
// it did not start. False, with "<who>: Cannot start Xerces parser!" and the
// library's reason on the error stream, when it still does not start.
bool startAgain(std::unique_ptr<XercesUse>& use, const std::string& who);
// Writes "<who>: Cannot start Xerces parser!" and the library's reason.
void reportStartFailure(const XercesUse& use, const std::string& who);

// How far a document's own entities may take it: at most this many entity
// references expanded, each entity's text at most this many characters, so
// that expansion adds at most their product to what the file holds.
constexpr std::size_t kMaxEntityExpansions = 1000;
constexpr std::size_t kMaxEntityTextLength = 4096;
// Most attributes one element may have, written in its tag or given by the
// defaults of its type.
constexpr std::size_t kMaxAttributesPerElement = 256;

// A DOM parser with the settings our readers share: validation as the
// document asks (its internal DTD), no namespaces or schemas, and entity
// references replaced by their text. Nothing outside the document is read:
// no external DTD or entity, whether named by a path or a URL, so the parser
// never goes to the network. A document that names one, expands more entity
// references than kMaxEntityExpansions, declares an entity or an attribute
// default longer than kMaxEntityTextLength, gives an element (or an element
// type) more than kMaxAttributesPerElement attributes, nests its elements
// deeper than the parser's bound, or holds more nodes (elements, attributes,
// pieces of text, comments and processing instructions, counted as they are
// read) than the parser's bound fails at once with a parse error: what a
// document costs in memory follows its nodes, some hundred bytes each,
// whatever few bytes of the file each takes. Needs the library started.
//
// Every error the parser meets is kept with where it stands, so that a
// reader can say why a document was refused (reason()).
class BoundedDomParser : public xercesc::XercesDOMParser {
 public:
  // `maxDepth`: the deepest nesting of elements a document may have;
  // `maxNodes`: the most nodes it may hold (0: no bound of its own).
  explicit BoundedDomParser(std::size_t maxDepth = 0, std::size_t maxNodes = 0);

  // Parses a document held in memory; `id` names it in the parser's own
  // messages. A document of more than `maxBytes` bytes, or one with a tag
  // of more than kMaxAttributesPerElement attributes, is refused before it is
  // parsed: refusal() says why, and the parser holds no document.
  void parseDocument(const std::string& bytes, const std::string& id, std::size_t maxBytes);
  // Parses as parseDocument does: true when the document parsed without an
  // error and was not refused. Otherwise false, with "<who>: Parsing error
  // count: <n>" (when the parser counted errors) and "<who>: " and the reason
  // (reason(shownName)) on the error stream.
  bool parseOrReport(const std::string& bytes, const std::string& id, std::size_t maxBytes, const std::string& who,
                     const std::string& shownName);

  // Why the document was refused for its size, its entities, its attributes
  // or its depth, as "the entity "e" is longer than 4096 characters"; empty
  // when it was not.
  const std::string& refusal() const { return refused_.text; }
  // Why the document was refused or did not parse, with where: the refusal,
  // or the parser's first error, its first fatal one when there is one, as
  // "no declaration found for element 'speech' (line 3, column 9)"; after
  // `document` and ": " when `document` is not empty. Empty when there was
  // neither.
  std::string reason(const std::string& document = std::string()) const;

  void entityDecl(const xercesc::DTDEntityDecl& decl, bool isPEDecl, bool isIgnored) override;
  void attDef(const xercesc::DTDElementDecl& element, const xercesc::DTDAttDef& def, bool ignoring) override;
  void startElement(const xercesc::XMLElementDecl& decl, unsigned int urlId, const XMLCh* prefix,
                    const xercesc::RefVectorOf<xercesc::XMLAttr>& attributes, XMLSize_t count, bool isEmpty,
                    bool isRoot) override;
  void endElement(const xercesc::XMLElementDecl& decl, unsigned int urlId, bool isRoot,
                  const XMLCh* prefix) override;
  void docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
  void ignorableWhitespace(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
  void docComment(const XMLCh* comment) override;
  void docPI(const XMLCh* target, const XMLCh* data) override;
  void error(unsigned int code, const XMLCh* domain, xercesc::XMLErrorReporter::ErrTypes type, const XMLCh* text,
             const XMLCh* systemId, const XMLCh* publicId, XMLFileLoc line, XMLFileLoc column) override;

 private:
  // Where a problem stands; line 0 when unknown.
  struct Place {
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string text;
  };
  static std::string describe(const Place& place, const std::string& document);
  // Refuses while parsing: a fatal error, on which the parser stops.
  void refuse(const std::string& why);
  // Counts `count` more nodes: false, after refusing the document, when
  // they are more than it may hold.
  bool addNodes(std::size_t count);

  xercesc::SecurityManager security_;
  std::size_t maxDepth_;
  std::size_t maxNodes_;
  std::size_t depth_ = 0;
  std::size_t nodes_ = 0;
  std::map<const void*, std::size_t> attributeDefinitions_;
  Place refused_;
  Place firstError_;
  bool firstIsFatal_ = false;
};

std::unique_ptr<BoundedDomParser> makeDomParser(std::size_t maxDepth = 0, std::size_t maxNodes = 0);

// The elements of a subtree, its root first, in document order, one at a
// time. The root is an element or a whole document.
class ElementWalk {
 public:
  explicit ElementWalk(xercesc::DOMNode* root);
  ~ElementWalk();
  ElementWalk(const ElementWalk&) = delete;
  ElementWalk& operator=(const ElementWalk&) = delete;
  // The next element; null after the last.
  xercesc::DOMElement* next();

 private:
  xercesc::DOMNodeIterator* it_;
};

// The elements of that name below `root`, in document order, found in one
// walk of the tree. (An element list of the document walks the whole tree
// again whenever the tree's count of changes differs from its own, so that
// reading an item after each other can take time that grows with the square
// of the document.)
std::vector<xercesc::DOMElement*> elementsNamed(xercesc::DOMNode* root, const XMLCh* name);

// For a catch block around parsing: writes why the parse failed to the error
// stream, each line starting "<who>: ": the message (or code) of a DOM
// exception, the message of an XML exception, or that some other exception
// occurred.
void reportParseException(const std::string& who);

// UTF-8 text of a parser string (null gives an empty text), and the parser
// string of UTF-8 text (malformed bytes become U+FFFD). Neither needs the
// library started.
std::string toUtf8(const XMLCh* text);
std::u16string fromUtf8(const std::string& text);

}  // namespace platform
