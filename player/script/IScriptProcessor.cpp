/*
 * Builds text-to-speech engines for a script processor, keyed by language.
 */
#include "player/script/IScriptProcessor.h"

#include "player/speech/TTSEngineMaker.h"

void IScriptProcessor::addTTSEngine(const std::string& engine, const std::string& language,
                                    const std::string& enginePath, const std::string& ini) {
  std::shared_ptr<ITTSEngine> made = TTSEngineMaker::create(engine, enginePath, ini);
  // emplace leaves an existing entry as it is.
  engines.emplace(language, std::move(made));
}
