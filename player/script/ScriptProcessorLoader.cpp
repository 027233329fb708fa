/*
 * Builds the list of script processors from an XML list. A load reads at most kMaxFileBytes from a
 * file or a stream. parse then makes a fresh depth-limited parser, whose DOM document stays owned
 * by parser_. readProcessors turns each scripter element into a processor appended to processors_.
 * A failed start, read or parse returns false before readProcessors runs, so only a parsed
 * document adds processors, and those of earlier loads stay. Lookups scan processors_ in the order
 * the loads appended them.
 */
#include "player/script/ScriptProcessorLoader.h"

#include <xercesc/dom/DOM.hpp>

#include <iostream>

#include "platform/DataFile.h"
#include "platform/Xerces.h"
#include "player/script/ScriptProcessorTypes.h"
#include "player/script/XmlStringHolder.h"

using namespace xercesc;

namespace {

const char* const kUser = "ScriptProcessorLoader";

// The value of the node's attribute of that name; false when it has none.
bool attribute(DOMNode* node, const char* name, std::string& value) {
  DOMNamedNodeMap* attributes = node->getAttributes();
  // Only elements carry attributes; for any other node the map is null and the lookup fails.
  if (!attributes) return false;
  DOMNode* item = attributes->getNamedItem(XmlStringHolder(name).get());
  if (!item) return false;
  // Only a found attribute writes `value`, so callers keep a field's earlier content when the
  // attribute is absent.
  value = platform::toUtf8(item->getNodeValue());
  return true;
}

std::string attributeOrEmpty(DOMNode* node, const char* name) {
  std::string value;
  attribute(node, name, value);
  return value;
}

}  // namespace

ScriptProcessorLoader::ScriptProcessorLoader() : xerces_(std::make_unique<platform::XercesUse>()) {
  // A failed start does not stop construction: it is reported here, and started() tries again
  // before each load.
  if (!xerces_->ok()) platform::reportStartFailure(*xerces_, kUser);
}

ScriptProcessorLoader::~ScriptProcessorLoader() {
  // The parser and its document are released while xerces_ still keeps the library started.
  parser_.reset();
  document_ = nullptr;
}

bool ScriptProcessorLoader::started() { return platform::startAgain(xerces_, kUser); }

bool ScriptProcessorLoader::loadFromFile(const std::string& fileName) {
  if (!started()) return false;
  platform::DataFile file(fileName, kMaxFileBytes);
  std::string bytes;
  if (!file.readAll(bytes)) {
    std::cerr << kUser << ": " << file.error() << std::endl;
    return false;
  }
  return parse(bytes, fileName, fileName);
}

bool ScriptProcessorLoader::loadFromStream(std::istream& in) {
  if (!started()) return false;
  return parse(platform::readBounded(in, kMaxFileBytes), "42", std::string());
}

bool ScriptProcessorLoader::parse(const std::string& bytes, const std::string& id, const std::string& shownName) {
  // The previous document is dropped first, so after a failed parse document_ stays null and no
  // stale tree is read.
  parser_.reset();
  document_ = nullptr;
  try {
    parser_ = platform::makeDomParser(kMaxDepth);
    if (!parser_->parseOrReport(bytes, id, kMaxFileBytes, kUser, shownName)) return false;
  } catch (...) {
    platform::reportParseException(kUser);
    return false;
  }
  document_ = parser_->getDocument();
  return readProcessors();
}

bool ScriptProcessorLoader::readProcessors() {
  if (!document_) return false;
  // One walk finds them all: the processors are as many as the file makes.
  for (DOMElement* scripter : platform::elementsNamed(document_, XmlStringHolder("scripter").get()))
    readScripter(scripter);
  // True even when no scripter yielded a processor; only a missing document gives false.
  return true;
}

void ScriptProcessorLoader::readScripter(DOMElement* scripter) {
  std::string name;
  std::string type;
  // A scripter lacking either its name or its type is skipped without a message.
  if (!attribute(scripter, "name", name) || !attribute(scripter, "type", type)) return;
  std::shared_ptr<IScriptProcessor> processor = createScriptProcessor(type, name);
  // An unknown type gives null, and that scripter adds nothing.
  if (!processor) return;
  attribute(scripter, "lang", processor->lang);

  const XmlStringHolder output("output");
  const XmlStringHolder engine("TTSEngine");
  const XmlStringHolder executable("executable");
  platform::ElementWalk walk(scripter);
  while (DOMNode* node = walk.next()) {
    const XMLCh* nodeName = node->getNodeName();
    if (output.equals(nodeName)) {
      // An output without a filename is still added, as an empty string.
      processor->outputs.push_back(attributeOrEmpty(node, "filename"));
    } else if (engine.equals(nodeName)) {
      processor->addTTSEngine(attributeOrEmpty(node, "engine"), attributeOrEmpty(node, "lang"),
                              attributeOrEmpty(node, "path"), attributeOrEmpty(node, "ini"));
    } else if (executable.equals(nodeName)) {
      // Several executable elements overwrite one another field by field, the last one found
      // winning for each attribute it carries.
      attribute(node, "exename", processor->exename);
      attribute(node, "path", processor->path);
      attribute(node, "parameters1", processor->parameters1);
      attribute(node, "parameters2", processor->parameters2);
      attribute(node, "tempfile", processor->tempfile);
      attribute(node, "timeout", processor->timeout);
    }
  }
  // Appended only after every element inside it is read; duplicate names are all kept, and
  // getScriptProcessor returns the earliest.
  processors_.push_back(processor);
}

std::shared_ptr<IScriptProcessor> ScriptProcessorLoader::getScriptProcessor(const std::string& name) const {
  for (const auto& processor : processors_)
    if (processor->name == name) return processor;
  return nullptr;
}

std::vector<std::string> ScriptProcessorLoader::getProcessorNames() const {
  std::vector<std::string> names;
  for (const auto& processor : processors_) names.push_back(processor->name);
  return names;
}
