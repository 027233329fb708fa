#pragma once
// Resolves the times of a parsed SMIL-Agent tree in place: beginVal/endVal of
// every block and begins/ends of every text part of a speech, in milliseconds
// from the start of the script.
//
// A block's own begin, end and dur are added to what it holds (a speech holds
// its spoken length); a block in a seq starts where the seq has got to, a
// block in a par starts with the par and its end is pushed by the par's length
// so far; a block with a content-id takes its times from that earlier speech
// or from marks inside it.
//
// The stack of enclosing groups and the registry of timed speeches are
// process-wide: one pass at a time, and reset() after each pass.

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "player/script/SMILBlock.h"
#include "player/speech/ITTSEngine.h"

class VisitorTiming {
 public:
  explicit VisitorTiming(MarkTimeMap marks) : marks_(std::move(marks)) {}

  void operator()(SMILSpeech& speech);
  void operator()(SMILAction& action) { visitReferenced(action); }
  void operator()(SMILSpeechAnimation& animation) { visitReferenced(animation); }
  void operator()(const std::shared_ptr<SGGroup>& group);
  void apply(SMILBlockVariant& block);

  // Empties the group stack and the speech registry.
  static void reset();

  // Milliseconds of a clock value: 0 for an empty text, -1 for one that does
  // not begin with a digit or "." or has more than three fields; otherwise
  // [[hours:]minutes:]seconds, the last field scaled by its unit ("s" or none:
  // seconds; any other unit: below 10 x100, below 100 x10, else as it is).
  // Empty fields are dropped ("1::30" is "1:30").
  static float parseClockValue(const std::string& text);

  // The time of the mark of that name; 0 when it is empty or unknown.
  float getMarkTime(const std::string& name) const;

  // The groups enclosing the block being visited, innermost at the back.
  static std::deque<std::shared_ptr<SGGroup>> parents;
  // Timed speeches by id; the first of an id stays.
  static std::map<std::string, SMILSpeech> speeches;

 private:
  void visitReferenced(SMILReferencedBlock& block);
  void resolveReference(SMILReferencedBlock& block) const;
  static void resolveOwnTiming(SMILBlock& block);
  static void applyParent(SMILBlock& block);
  static void updateParent(const SMILBlock& block);
  void timeParts(SMILSpeech& speech) const;

  MarkTimeMap marks_;
};
