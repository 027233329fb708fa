#pragma once
// A text-to-speech engine: speaks a text into the WAVE file <base>.wav and the
// phoneme timing file <base>.pho (relative to the working directory), then
// holds the length of that audio and the times of the text's marks.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "player/speech/VisitorSpeech.h"

// Mark name (the speech's id followed by the mark's id, e.g. "s1m2") to
// milliseconds from the start of the synthesised audio. Inserting a name again
// keeps the first time.
using MarkTimeMap = std::map<std::string, float>;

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

  ITTSEngine() = default;
  ITTSEngine(const ITTSEngine&) = delete;
  ITTSEngine& operator=(const ITTSEngine&) = delete;
  virtual ~ITTSEngine() = default;

  // Sets `visitor` to a new visitor of the engine's kind.
  virtual void createVisitor() = 0;
  // Speaks `text` into <outputName>.wav and <outputName>.pho, sets durationMs
  // and marks; returns a copy of marks.
  virtual MarkTimeMap synthesize(const std::string& text, const std::string& outputName) = 0;

  MarkTimeMap getMarks() const { return marks; }
};
