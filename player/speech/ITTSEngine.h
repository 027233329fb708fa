#pragma once
// A text-to-speech engine: speaks a text into the WAVE file <base>.wav and the
// phoneme timing file <base>.pho (relative to the working directory), then
// holds the length of that audio and the times of the text's marks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/speech/VisitorSpeech.h"

// Mark name (the speech's id followed by the mark's id, e.g. "s1m2") to
// milliseconds from the start of the synthesised audio. Inserting a name again
// keeps the first time.
using MarkTimeMap = std::map<std::string, float>;

// One text for ITTSEngine::synthesizeAll, and what came of it.
struct SpeechRequest {
  std::string text;
  std::string outputName;
  std::uint32_t durationMs = 0;  // 0: no speech was made
  MarkTimeMap marks;
  bool pastLimit = false;
  // Why no speech was made, where the engine can say (empty otherwise).
  std::string failure;

  // Forgets what came of it, before it is spoken.
  void clearResult() {
    durationMs = 0;
    marks.clear();
    pastLimit = false;
    failure.clear();
  }
};

class ITTSEngine {
 public:
  // The visitor that builds this engine's text; made by createVisitor.
  std::unique_ptr<VisitorSpeech> visitor;
  // Length of the audio of the last synthesize, in milliseconds.
  std::uint32_t durationMs = 0;
  // Mark times of the last synthesize.
  MarkTimeMap marks;
  // The last synthesize made no speech because the speech would have lasted
  // longer than one synthesis may make (platform::sapi::maxSpeakMs()).
  bool pastLimit = false;
  // Why the last synthesize made no speech, where the engine can say.
  std::string failure;

  ITTSEngine() = default;
  ITTSEngine(const ITTSEngine&) = delete;
  ITTSEngine& operator=(const ITTSEngine&) = delete;
  virtual ~ITTSEngine() = default;

  // Sets `visitor` to a new visitor of the engine's kind.
  virtual void createVisitor() = 0;
  // Speaks `text` into <outputName>.wav and <outputName>.pho, sets durationMs
  // and marks; returns a copy of marks.
  virtual MarkTimeMap synthesize(const std::string& text, const std::string& outputName) = 0;

  // Whether synthesizeAll speaks several texts for less than a synthesize
  // each (one run of a program for all of them).
  virtual bool speaksTogether() const { return false; }
  // Speaks each text into its own <outputName>.wav and .pho as synthesize
  // does, in order, and gives each what came of it; no two share an
  // outputName. Stops at the first that makes no speech: it and those after
  // it have durationMs 0. By default, one synthesize after another.
  virtual void synthesizeAll(std::vector<SpeechRequest>& requests) {
    for (SpeechRequest& request : requests) request.clearResult();
    for (SpeechRequest& request : requests) {
      request.marks = synthesize(request.text, request.outputName);
      request.durationMs = durationMs;
      request.pastLimit = pastLimit;
      request.failure = failure;
      if (durationMs == 0 || pastLimit) break;
    }
  }

  MarkTimeMap getMarks() const { return marks; }
};
