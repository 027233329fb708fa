#pragma once
// The script processor of type "SMIL": turns a SMIL-Agent script into
// <base>.wav (the spoken text), <base>.pho (its phoneme timings) and
// <base>.anim (the animation script) in the working directory, and renames
// each of `outputs` that has an extension to <base> with that extension, so
// that the caller finds the files there. The base name comes from the script
// (the last speech's id, or its recorded file without extension).

#include <string>

#include "player/script/IScriptProcessor.h"

class SMILProcessor : public IScriptProcessor {
 public:
  explicit SMILProcessor(const std::string& processorName) : IScriptProcessor(processorName) {}

  // True when the script was parsed, its files written and its base name is
  // not empty. `outName` is not used. Sets `lang` to the language current at
  // the end of the script.
  bool process(const std::string& script, const std::string& outName) override;
};
