#pragma once
// Speech engines are created by name through makers. A maker enters itself into
// the process-wide registry when it is constructed (makers are static objects
// and are never removed); the first maker of a name stays.
//
// The makers of the engines built into the program are defined in
// TTSEngineList.cpp, which every lookup pulls into the program, so a
// statically linked program finds them all.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/speech/ITTSEngine.h"

class TTSEngineMaker {
 public:
  using Registry = std::map<std::string, TTSEngineMaker*>;

  explicit TTSEngineMaker(const std::string& engineName);
  TTSEngineMaker(const TTSEngineMaker&) = delete;
  TTSEngineMaker& operator=(const TTSEngineMaker&) = delete;
  virtual ~TTSEngineMaker() = default;

  // A new engine, owned by the caller.
  virtual ITTSEngine* makeEngine(const std::string& path, const std::string& ini) = 0;

  // The engine of that name made from path and ini; null (and "Cannot create
  // TTS Engine: <name>" on the error stream) when no maker has that name.
  static std::unique_ptr<ITTSEngine> create(const std::string& engineName, const std::string& path,
                                            const std::string& ini);
  // The registered names in name order.
  static std::vector<std::string> getEngineNames();

  // Engine name to maker (not owned), created on first use.
  static Registry& registry();
};

// Defined in TTSEngineList.cpp: makes sure the built-in makers are linked in
// and registered. The lookups above call it.
void linkBuiltinTTSEngines();
