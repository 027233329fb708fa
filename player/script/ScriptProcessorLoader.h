#pragma once
// Reads the script-processor list ("scriptProcs.xml") and owns the processors
// it declares, in list order. Each `scripter` element names a processor, its
// `type` picks the kind (ScriptProcessorTypes.h), and the elements inside it
// give the outputs, the speech engines by language and the external program.
// Loading again appends; a failed load adds nothing.
//
// The list is outside input: only a regular file of at most kMaxFileBytes is
// read (platform/DataFile.h), and a list whose elements nest deeper than
// kMaxDepth, or with an element of more than platform::kMaxAttributesPerElement
// attributes, is refused as the parser meets it (each scripter reads all that
// is inside it). A refused list is reported with the reader's reason, its line
// and its column.

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "player/script/IScriptProcessor.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace platform {
class BoundedDomParser;
class XercesUse;
}

class ScriptProcessorLoader {
 public:
  // The largest list file, and the deepest nesting of its elements.
  static constexpr std::size_t kMaxFileBytes = 1u << 20;
  static constexpr std::size_t kMaxDepth = 100;

  ScriptProcessorLoader();
  ~ScriptProcessorLoader();
  ScriptProcessorLoader(const ScriptProcessorLoader&) = delete;
  ScriptProcessorLoader& operator=(const ScriptProcessorLoader&) = delete;

  bool loadFromFile(const std::string& fileName);
  bool loadFromStream(std::istream& in);

  // The first processor of exactly that name; empty when there is none.
  std::shared_ptr<IScriptProcessor> getScriptProcessor(const std::string& name) const;
  std::vector<std::string> getProcessorNames() const;

 private:
  // The parser library is started (again, when the last start failed).
  bool started();
  // `id` names the document for the parser, `shownName` in the messages.
  bool parse(const std::string& bytes, const std::string& id, const std::string& shownName);
  bool readProcessors();
  void readScripter(xercesc::DOMElement* scripter);

  std::vector<std::shared_ptr<IScriptProcessor>> processors_;
  std::unique_ptr<platform::XercesUse> xerces_;  // outlives the parser
  xercesc::DOMDocument* document_ = nullptr;     // owned by the parser
  std::unique_ptr<platform::BoundedDomParser> parser_;
};
