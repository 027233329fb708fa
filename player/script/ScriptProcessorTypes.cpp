/*
 * Maps the list's type string to a factory that makes that processor kind under the given name.
 * The table is built once, on first use, and lookup is an exact, case-sensitive key match.
 */
#include "player/script/ScriptProcessorTypes.h"

#include <map>

#include "player/script/SMILProcessor.h"
#include "player/script/wxScriptProcessor.h"

namespace {

using Factory = std::shared_ptr<IScriptProcessor> (*)(const std::string& name);

template <typename Processor>
std::shared_ptr<IScriptProcessor> make(const std::string& name) {
  return std::make_shared<Processor>(name);
}

// Type name to processor kind; a new kind adds its row here.
const std::map<std::string, Factory>& types() {
  static const std::map<std::string, Factory> table = {
      {"external", make<wxScriptProcessor>},
      {"SMIL", make<SMILProcessor>},
  };
  return table;
}

}  // namespace

std::shared_ptr<IScriptProcessor> createScriptProcessor(const std::string& type, const std::string& name) {
  const auto it = types().find(type);
  // A type missing from the table yields null rather than a default kind.
  return it == types().end() ? nullptr : it->second(name);
}
