// The script-processor list ("scriptProcs.xml"), read from a stream; every
// processor it declares is looked up by name.
// Seeds: tests/**/scriptProcs.xml content/scriptProcs.xml
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzSupport.h"
#include "player/script/ScriptProcessorLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::useXerces();
  std::istringstream in(fuzz::text(data, size));
  ScriptProcessorLoader loader;
  if (loader.loadFromStream(in))
    for (const std::string& name : loader.getProcessorNames()) loader.getScriptProcessor(name);
  return 0;
}
