#pragma once
// The script processor of type "external": hands the script to a program
// named in the list and waits for it. The program (`exename` in the folder
// `path`, which is resolved from the working directory) starts in `path`,
// where it is expected to write the processor's outputs. It gets, without any
// shell, the words of `parameters1`, the script and the words of
// `parameters2`; the script is glued to a parameter word that touches it (no
// blank between them) and is a word of its own otherwise. With `tempfile` set,
// the script is written to <path>/<outName>.xml instead and that file's name
// is passed as a word of its own. This process's working directory never
// changes.

#include <string>
#include <vector>

#include "player/script/IScriptProcessor.h"

class wxScriptProcessor : public IScriptProcessor {
 public:
  explicit wxScriptProcessor(const std::string& processorName) : IScriptProcessor(processorName) {}

  // True when the program ran and exited with code 0.
  bool process(const std::string& script, const std::string& outName) override;

 private:
  // The argument vector of a run: the program (as given) and its arguments.
  std::vector<std::string> commandArguments(const std::string& program, const std::string& script,
                                            const std::string& outName) const;
  void setExternalError();
};
