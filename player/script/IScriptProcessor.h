#pragma once
// A named script processor from the script-processor list: turns a script
// text into output files (sound, phoneme timings, an animation script, FAP
// files) that the caller then finds in `path` under the names of `outputs`.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/speech/ITTSEngine.h"

class IScriptProcessor {
 public:
  std::string path = ".";   // folder of the external program and of the outputs
  std::string exename;      // file name of the external program
  std::string parameters1;  // command-line text before the script
  std::string parameters2;  // command-line text after the script
  std::string lang;
  std::string errorString;  // why the last process failed; empty after success
  std::string name;
  std::string tempfile;  // not empty: the script reaches the program through a file
  // Seconds that one run of the external program may take; empty: the default.
  std::string timeout;
  std::vector<std::string> outputs;
  std::map<std::string, std::shared_ptr<ITTSEngine>> engines;  // by language

  explicit IScriptProcessor(const std::string& processorName) : name(processorName) {}
  IScriptProcessor(const IScriptProcessor&) = delete;
  IScriptProcessor& operator=(const IScriptProcessor&) = delete;
  virtual ~IScriptProcessor() = default;

  // Runs the processor on the script; outName is a base file name for
  // intermediate files. False (and errorString) on failure.
  virtual bool process(const std::string& script, const std::string& outName) = 0;
  // Asks a process() that is running further up the stack (it handles events
  // while it waits) to end as soon as it can; that process() then fails.
  // Nothing happens when none runs.
  virtual void stop() {}

  // Creates the engine of that name through the engine registry and enters it
  // under the language. The first engine entered for a language stays; a name
  // the registry does not know still enters the language, with no engine.
  void addTTSEngine(const std::string& engine, const std::string& language, const std::string& enginePath,
                    const std::string& ini);
};
