#pragma once
// Reads the script-processor list ("scriptProcs.xml") and owns the processors
// it declares, in list order. Each `scripter` element names a processor, its
// `type` picks the kind (ScriptProcessorTypes.h), and the elements inside it
// give the outputs, the speech engines by language and the external program.
// Loading again appends; a failed load adds nothing.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

#include "player/script/IScriptProcessor.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class InputSource;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace platform {
class XercesUse;
}

class ScriptProcessorLoader {
 public:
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
  bool parse(const xercesc::InputSource& source);
  bool readProcessors();
  void readScripter(xercesc::DOMElement* scripter);

  std::vector<std::shared_ptr<IScriptProcessor>> processors_;
  std::unique_ptr<platform::XercesUse> xerces_;  // outlives the parser
  xercesc::DOMDocument* document_ = nullptr;     // owned by the parser
  std::unique_ptr<xercesc::XercesDOMParser> parser_;
};
