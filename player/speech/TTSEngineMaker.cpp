/*
 * Keeps the registry as a function-local static, so a maker constructed during static
 * initialization of another file still finds it built; both lookups call linkBuiltinTTSEngines
 * before reading it.
 */
#include "player/speech/TTSEngineMaker.h"

#include <iostream>

TTSEngineMaker::Registry& TTSEngineMaker::registry() {
  static Registry makers;
  return makers;
}

TTSEngineMaker::TTSEngineMaker(const std::string& engineName) { registry().emplace(engineName, this); }

std::unique_ptr<ITTSEngine> TTSEngineMaker::create(const std::string& engineName, const std::string& path,
                                                   const std::string& ini) {
  linkBuiltinTTSEngines();
  // Names match only exactly, since std::map compares them byte for byte.
  const auto it = registry().find(engineName);
  if (it == registry().end()) {
    std::cerr << "Cannot create TTS Engine: " << engineName << std::endl;
    return nullptr;
  }
  return std::unique_ptr<ITTSEngine>(it->second->makeEngine(path, ini));
}

std::vector<std::string> TTSEngineMaker::getEngineNames() {
  linkBuiltinTTSEngines();
  std::vector<std::string> names;
  for (const auto& entry : registry()) names.push_back(entry.first);
  return names;
}
