#include "player/script/SMILProcessor.h"

#include "player/script/SMILManager.h"

bool SMILProcessor::process(const std::string& script, const std::string&) {
  errorString.clear();
  SMILManager manager(engines);
  const std::string base = manager.parseString(script);
  lang = manager.getLanguage();
  errorString = manager.getErrors(true);
  if (base.empty()) {
    if (errorString.empty()) errorString = "The SMIL-Agent script gives its outputs no name (no speech has an id).\n";
    return false;
  }
  for (std::string& output : outputs) {
    const std::size_t dot = output.rfind('.');
    if (dot != std::string::npos) output = base + output.substr(dot);
  }
  return true;
}
