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
// changes. The declared `outputs` that stand in the folder as regular files
// are removed before each run, so that what is found after it is what it
// wrote (a link is removed, not what it names).
//
// One run may take `timeout` seconds (kDefaultTimeoutSeconds when it is
// empty); then the program and all it started are ended and the run fails.
// Events are handled while the program runs, and stop() ends it. Its standard
// output and error output are read all the while and the last 64 KB of each
// written to the error stream (the program's log) after the run; the program
// never writes into this program's own output.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ProgramRun.h"
#include "player/script/IScriptProcessor.h"

class wxScriptProcessor : public IScriptProcessor {
 public:
  explicit wxScriptProcessor(const std::string& processorName) : IScriptProcessor(processorName) {}

  static constexpr double kDefaultTimeoutSeconds = 300;

  // True when the program ran and exited with code 0.
  bool process(const std::string& script, const std::string& outName) override;
  void stop() override { stopRequested = true; }

 private:
  // The time limit of a run in milliseconds, from `timeout`.
  std::int64_t timeLimitMs() const;
  // The argument vector of a run: the program (as given) and its arguments.
  std::vector<std::string> commandArguments(const std::string& program, const std::string& script,
                                            const std::string& outName) const;
  // The four-line text, and a line saying why when there is one.
  void setExternalError(const std::string& reason = std::string());

  bool stopRequested = false;
};
