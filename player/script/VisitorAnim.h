#pragma once
// Writes the keyframe-animation script (<name>.anim) of a timed SMIL-Agent
// tree: one line per speech animation and action, in document order, after
// the "Viseme" line and before the "BlinkEyes" line that the SMIL processor
// writes through the static operations.
//
// Every line is one that the face's animation-script reader takes back into
// the same command, so a hostile script cannot make it skip or misread what
// follows:
//   Expression <affect> <begin> <end> <intensity>
//   Eyes <action> <begin> <end> <intensity> <keyframe>
//   Head <mode> <begin> <end> <intensity> <a> <b> <c>
//   Viseme <phoneme file> <length> <dictionary>
//   BlinkEyes <gap>
// Times are whole milliseconds (truncated, held to a 32-bit int); intensities
// lie in [0, 1] and numbers are plain decimals in the "C" locale (no exponent,
// no nan or inf); a name is one word: white space becomes "_", an empty name
// becomes "Rest". An "Eyes" line takes its keyframe from the first parameter
// of an action, else from the action type or the affect; a "Head" line takes
// a, b and c from an action's first three parameters (0 where one is missing
// or not a number). Further parameters are not written, and an action on a
// channel that is not one of the face's three is left out.
//
// The output file is process-wide: one script is written at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/OutputFile.h"
#include "player/script/SMILBlock.h"

class VisitorAnim {
 public:
  // The dictionary name of a "Viseme" line whose language is empty.
  static const char* const kNoLanguage;  // "default"
  // What an empty name is written as.
  static const char* const kNoName;  // "Rest"

  // Opens <name>.anim.
  explicit VisitorAnim(const std::string& name) { open(name); }
  ~VisitorAnim() { close(); }
  VisitorAnim(const VisitorAnim&) = delete;
  VisitorAnim& operator=(const VisitorAnim&) = delete;

  // Closes the file if it is open, then creates (or truncates) <name>.anim
  // in the working directory; false when it cannot (platform/OutputFile.h:
  // what stands at the name is no regular file, for one).
  static bool open(const std::string& name);
  // Closes the file if it is open; false when none was open or a line could
  // not be written, and then the file is removed.
  static bool close();
  static bool isOpen() { return file.isOpen(); }
  // Why the file could not be made or written; empty otherwise.
  static const std::string& reason() { return file.reason(); }

  static void writeViseme(const std::string& phonemeFile, double durationMs, const std::string& language);
  static void writeBlink(std::uint32_t intervalMs);

  // The animation keyword of a channel: "ivola-face" Expression, "ivola-eyes"
  // Eyes, "ivola-head" Head; any other name gives an empty keyword and a line
  // on the error stream.
  static std::string channelType(const std::string& channel);

  void operator()(SMILSpeech&) {}
  void operator()(SMILAction& action);
  void operator()(SMILSpeechAnimation& animation);
  void operator()(const std::shared_ptr<SGGroup>& group);
  void apply(SMILBlockVariant& block);

  // The field forms described above.
  static std::string timeField(double ms);
  static std::string intensityField(float intensity);
  // A number given as text: the text's value when all of it is a finite
  // 32-bit number, else 0.
  static std::string numberField(const std::string& text);
  static std::string nameField(const std::string& name);

 private:
  static platform::OutputFileStream file;
};
