/*
 * Reads a face-definition XML document into a shared FDP and into the loader's own mesh and
 * binding tables. Both load entry points store the target definition, clear the last error and
 * pass the bytes to parse. parse builds a bounded DOM parser, keeps the document that parser owns,
 * and calls loadDocument. loadDocument clears the mesh and binding tables, requires exactly one
 * head and one source element, then turns each fdp element, in document order, into a new item
 * appended to the definition. The anonymous helpers turn attributes into UTF-8 text, floats and
 * 16-bit integers; an absent attribute gives null or zero.
 */
#include "face/FDPLoader.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>

#include <cstdint>
#include <iostream>
#include <limits>

#include "platform/CNumbers.h"
#include "platform/DataFile.h"

using namespace xercesc;

namespace {

// The name this loader gives itself in messages to the standard error stream and in start-failure
// and parse-exception reports.
const char* const kUser = "FDPLoader";

// The value of a named attribute, or null when the element has none.
const XMLCh* attribute(const DOMNode* node, const XMLCh* name) {
  // A node that is not an element has no attribute map; that case gives null, just like a missing
  // attribute.
  const DOMNamedNodeMap* attributes = node->getAttributes();
  if (!attributes) return nullptr;
  const DOMNode* attr = attributes->getNamedItem(name);
  return attr ? attr->getNodeValue() : nullptr;
}

std::string text(const XMLCh* value) { return platform::toUtf8(value); }

// An attribute as atof reads it (0 without a number).
float xmlToFloat(const XMLCh* value) {
  const std::string t = text(value);
  // An empty string gives 0 without calling the number parser.
  return t.empty() ? 0.0f : platform::parseFloat(t);
}

// An attribute as atoi reads it, kept to its low 16 bits.
std::uint16_t xmlToU16(const XMLCh* value) {
  // Going through unsigned keeps the low 16 bits: "-1" becomes 65535 and "70000" becomes 4464.
  return static_cast<std::uint16_t>(static_cast<unsigned>(platform::parseInt(text(value))));
}

// A float attribute; `out` keeps its value when the attribute is absent.
void readFloat(const DOMNode* node, const XMLCh* name, float& out) {
  if (const XMLCh* value = attribute(node, name)) out = xmlToFloat(value);
}

// A float attribute that counts as 0 when absent.
float floatOrZero(const DOMNode* node, const XMLCh* name) {
  float v = 0.0f;
  readFloat(node, name, v);
  return v;
}

std::string stringOrEmpty(const DOMNode* node, const XMLCh* name) { return text(attribute(node, name)); }

bool named(const DOMNode* node, const XMLCh* name) { return XMLString::equals(node->getNodeName(), name); }

}  // namespace

FDPLoader::FDPLoader() {
  // A failed library start is reported here, and again on every parse, which then refuses to run.
  if (!xerces_.ok()) platform::reportStartFailure(xerces_, kUser);
}

FDPLoader::~FDPLoader() {
  // The document belongs to the parser, so the pointer is dropped before the parser that frees it
  // goes.
  document_ = nullptr;
  parser_.reset();
}

bool FDPLoader::loadFromFile(const std::string& path, std::shared_ptr<Mirel::FDP> fdp) {
  // The definition is kept even when reading fails, and later loads write into the same object.
  fdp_ = std::move(fdp);
  lastError_.clear();
  platform::DataFile file(path, kMaxFileBytes);
  std::string bytes;
  if (!file.readAll(bytes)) {
    std::cerr << kUser << ": " << file.error() << std::endl;
    // A file that is not there needs no reason in the face's log.
    if (!file.missing()) lastError_ = file.error();
    return false;
  }
  // The path serves both as the parser's document id and as the name shown in messages.
  return parse(bytes, path, path);
}

bool FDPLoader::loadFromStream(std::istream& in, std::shared_ptr<Mirel::FDP> fdp) {
  fdp_ = std::move(fdp);
  lastError_.clear();
  // A stream has no name to show, so its messages carry an empty shown name; readBounded is given
  // the same byte cap as a file.
  return parse(platform::readBounded(in, kMaxFileBytes), "42", std::string());
}

bool FDPLoader::parse(const std::string& bytes, const std::string& id, const std::string& shownName) {
  if (!xerces_.ok()) {
    // The library never started: no parser call may be made.
    platform::reportStartFailure(xerces_, kUser);
    return false;
  }
  // Without a definition to fill, nothing is parsed and no error text is set.
  if (!fdp_) return false;
  // The document and parser of an earlier load go before new ones are made, document first because
  // the parser owns it.
  document_ = nullptr;
  parser_.reset();
  try {
    // The parser gets the depth and node limits, so a document beyond them fails in parseOrReport.
    parser_ = platform::makeDomParser(kMaxDepth, kMaxNodes);
    if (!parser_->parseOrReport(bytes, id, kMaxFileBytes, kUser, shownName)) {
      // lastError_ takes the parser's reason, formed with the shown name, for the face's log.
      lastError_ = parser_->reason(shownName);
      return false;
    }
    document_ = parser_->getDocument();
    if (!document_) return false;
    return loadDocument();
  } catch (...) {
    // An exception from parsing or from reading the document is reported and becomes false;
    // lastError_ stays empty in that case.
    platform::reportParseException(kUser);
  }
  return false;
}

bool FDPLoader::loadDocument() {
  // These tables hold one document's data, whereas the definition's items pile up across loads.
  bindings_.clear();
  aliasMeshes.clear();
  restMeshes_.clear();

  DOMNodeList* heads = document_->getElementsByTagName(u"head");
  // No head or several heads reject the document, and so does a header that loadHeader refuses.
  if (heads->getLength() != 1 || !loadHeader(heads->item(0))) return false;

  DOMNodeList* sources = document_->getElementsByTagName(u"source");
  // getElementsByTagName searches the whole tree, so one source element at any depth is accepted.
  if (sources->getLength() != 1) return false;
  loadEntities(sources->item(0));

  // One walk finds them all: the feature points are as many as the file makes.
  for (DOMElement* item : platform::elementsNamed(document_, u"fdp")) loadFDPItem(item);
  // An fdp element without a name is skipped in loadFDPItem and does not fail the load.
  return true;
}

bool FDPLoader::loadHeader(DOMNode* head) {
  Mirel::FDP& fdp = *fdp_;
  platform::ElementWalk walk(head);
  while (DOMNode* node = walk.next()) {
    if (named(node, u"file")) {
      // A file element without a version gives no version to accept.
      const XMLCh* version = attribute(node, u"version");
      if (!version || text(version) != version_) return false;
    } else if (named(node, u"fapu")) {
      const struct {
        const XMLCh* name;
        float Mirel::FAPU::*unit;
      } units[] = {{u"ES0", &Mirel::FAPU::ES0},
                   {u"IRISD0", &Mirel::FAPU::IRISD0},
                   {u"ENS0", &Mirel::FAPU::ENS0},
                   {u"MNS0", &Mirel::FAPU::MNS0},
                   {u"MW0", &Mirel::FAPU::MW0}};
      for (const auto& u : units) {
        // Member pointers let one loop cover the five units. Each unit present is scaled by
        // 1/1024: ES0="2048" stores 2.0. An absent unit keeps its earlier value.
        if (const XMLCh* value = attribute(node, u.name)) fdp.fapu.*u.unit = xmlToFloat(value) * 0.0009765625f;
      }
    } else if (named(node, u"translation")) {
      // Absent coordinates count as 0, so a translation element always overwrites all three.
      fdp.translation = Grael::Vector3(floatOrZero(node, u"x"), floatOrZero(node, u"y"), floatOrZero(node, u"z"));
    } else if (named(node, u"rotation")) {
      fdp.rotation = Grael::AxisAngle(floatOrZero(node, u"axis_x"), floatOrZero(node, u"axis_y"),
                                      floatOrZero(node, u"axis_z"), floatOrZero(node, u"axis_angle"));
    }
  }
  return true;
}

void FDPLoader::loadEntities(DOMNode* source) {
  platform::ElementWalk walk(source);
  while (DOMNode* node = walk.next()) {
    if (named(node, u"entity")) loadEntity(node);
  }
}

void FDPLoader::loadEntity(DOMNode* entity) {
  const std::string alias = stringOrEmpty(entity, u"alias");
  const std::string category = stringOrEmpty(entity, u"category");
  // operator[] creates the entry before the walk, even for an entity without meshes; entities
  // without an alias share the empty-string entry, and entities that share an alias add to one
  // list.
  std::vector<MeshInfo>& ofAlias = aliasMeshes[alias];
  platform::ElementWalk walk(entity);
  while (DOMNode* node = walk.next()) {
    if (named(node, u"mesh")) {
      MeshInfo info;
      info.file = stringOrEmpty(node, u"file");
      info.format = stringOrEmpty(node, u"format");
      info.path = stringOrEmpty(node, u"path");
      info.alias = alias;
      info.category = category;
      // Rest meshes go into both tables, so they also load as a keyframe.
      if (alias == "Rest") restMeshes_.push_back(info);
      ofAlias.push_back(info);
    } else if (named(node, u"bind")) {
      const std::string item = stringOrEmpty(node, u"item");
      // emplace leaves an existing key alone, so the first bind of a submesh wins.
      bindings_.emplace(stringOrEmpty(node, u"submesh"), item);
      const Grael::Vector3 pivot(floatOrZero(node, u"pivotX"), floatOrZero(node, u"pivotY"),
                                 floatOrZero(node, u"pivotZ"));
      // Every LeftEye or RightEye bind overwrites the pivot, so the last such bind wins.
      if (item == "LeftEye") fdp_->leftEyePivot = pivot;
      if (item == "RightEye") fdp_->rightEyePivot = pivot;
    }
  }
}

void FDPLoader::loadFDPItem(DOMNode* element) {
  const XMLCh* name = attribute(element, u"name");
  if (!name) return;
  auto item = std::make_unique<Mirel::FDPItem>(text(name));
  if (const XMLCh* index = attribute(element, u"index")) {
    item->index = xmlToU16(index);
    // hasIndex tells an explicit index apart from the default value.
    item->hasIndex = true;
  }
  if (const XMLCh* affects = attribute(element, u"affects")) item->affects = text(affects);

  platform::ElementWalk walk(element);
  while (DOMNode* node = walk.next()) {
    if (named(node, u"indices")) {
      parseIndices(node, *item);
    } else if (named(node, u"influence")) {
      parseInfluence(node, *item);
    }
  }
  // An item is appended even when it has no indices or influences.
  fdp_->items.push_back(std::move(item));
}

void FDPLoader::parseIndices(DOMNode* element, Mirel::FDPItem& item) {
  const DOMNodeList* children = element->getChildNodes();
  // Only an indices element whose one child is a single text node is read; an empty element, or
  // one holding comments or elements, adds nothing.
  if (children->getLength() != 1 || children->item(0)->getNodeType() != DOMNode::TEXT_NODE) return;
  const std::string list = text(children->item(0)->getNodeValue());
  std::size_t pos = 0;
  // Only the space character separates tokens: "3 17  42" gives 3, 17 and 42, with runs of spaces
  // skipped by find_first_not_of.
  while (pos < list.size()) {
    const std::size_t start = list.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    std::size_t stop = list.find(' ', start);
    if (stop == std::string::npos) stop = list.size();
    item.indices.insert(
        static_cast<std::uint16_t>(static_cast<unsigned>(platform::parseInt(list.substr(start, stop - start)))));
    pos = stop;
  }
}

void FDPLoader::parseInfluence(DOMNode* element, Mirel::FDPItem& item) {
  const XMLCh* weight = attribute(element, u"weight");
  const XMLCh* fap = attribute(element, u"fap");
  const XMLCh* type = attribute(element, u"type");
  // An influence without its weight, FAP or type has no value to take.
  if (!weight || !fap || !type) return;
  // The FAP truncated toward zero and kept to its low 16 bits (-1 is 65535);
  // a value without an integer part in range (NaN, infinite, huge) is passed over.
  std::int64_t fapIndex = 0;
  if (!platform::truncateToRange(xmlToFloat(fap), std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max(), fapIndex)) {
    return;
  }
  // The FAP is read as a float and truncated, so "3.7" gives 3; a null calculator from the maker
  // adds no influence.
  Mirel::IInfluenceCalculator* calculator = Mirel::InfluenceCalculatorMaker::createCalculator(
      text(type), xmlToFloat(weight), static_cast<std::uint16_t>(static_cast<std::uint64_t>(fapIndex)));
  if (calculator) item.influences.emplace_back(calculator);
}
