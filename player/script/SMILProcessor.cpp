#include "player/script/SMILProcessor.h"

#include <exception>

#include "player/script/SMILManager.h"
#include "player/script/VisitorAnim.h"
#include "player/script/VisitorTiming.h"
#include "player/speech/VisitorSpeech.h"

namespace {

// After a run that stopped half-way: the process-wide state of the visitors
// as a finished run leaves it.
void resetVisitors() {
  VisitorSpeech::reset();
  VisitorTiming::reset();
  VisitorAnim::close();
}

}  // namespace

bool SMILProcessor::process(const std::string& script, const std::string&) {
  errorString.clear();
  std::string base;
  // Nothing thrown inside (out of memory, an engine's failure) leaves the
  // processor: the run fails with the reason.
  try {
    SMILManager manager(engines);
    base = manager.parseString(script);
    lang = manager.getLanguage();
    errorString = manager.getErrors(true);
  } catch (const std::exception& e) {
    resetVisitors();
    errorString = std::string("The SMIL-Agent script could not be processed: ") + e.what() + "\n";
    return false;
  } catch (...) {
    resetVisitors();
    errorString = "The SMIL-Agent script could not be processed.\n";
    return false;
  }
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
