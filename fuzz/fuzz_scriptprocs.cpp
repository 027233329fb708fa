// The script-processor list ("scriptProcs.xml"), read from a stream; every
// processor it declares is looked up by name.
// Seeds: tests/**/scriptProcs.xml content/scriptProcs.xml
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "player/script/ScriptProcessorLoader.h"
#include "platform/Xerces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The parser library stays started between inputs, as it does in the program.
  static platform::XercesUse xerces;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  ScriptProcessorLoader loader;
  if (loader.loadFromStream(in))
    for (const std::string& name : loader.getProcessorNames()) loader.getScriptProcessor(name);
  return 0;
}
