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
// One voice speaks the speeches one after another in the order of the tree:
// a speech that would begin before the speech before it has been heard to
// its end begins there instead, as the whole text's audio places it
// (JoinedSpeech.h). A speech is on the time line for its own length (and
// what its own end or dur adds) from where it is heard; the length of the par
// around it so far does not push its end. A speech of no length is heard
// nowhere and keeps its times. A mark is heard at its time within its speech
// after that speech's begin; a block at a mark that is not heard (its engine
// reports no marks) stands at its speech's begin, or ends at its end. A block
// may name a speech, or its marks, that comes later in the tree: once the
// pass has timed that speech the block is placed as it would be after it; a
// block that names a speech the tree does not hold stays where it was.
//
// The stack of enclosing groups, the registry of timed speeches and what the
// pass still has to place are process-wide: one pass at a time, and reset()
// after each pass.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
  // Where the last speech timed is heard to (ms).
  static float heardUntil;
  // Blocks that name a speech not yet timed.
  static std::vector<SMILReferencedBlock*> awaiting;

 private:
  void visitReferenced(SMILReferencedBlock& block);
  void resolveReference(SMILReferencedBlock& block) const;
  // The time a mark of the speech `id` is heard at, `begin` that speech's
  // begin; `unheard` for a mark that is empty or not reported.
  float markHeardAt(const std::string& id, const std::string& mark, float begin, float unheard) const;
  // Sets the begin and the end of `block` that it names marks for to the times
  // they are heard at; `begin` the begin of the speech they are in.
  void placeAtMarks(SMILReferencedBlock& block, float begin) const;
  // Places `block` at `speech` as it is timed: at the marks it names, at the
  // speech's begin and end where it names none.
  void placeAt(SMILReferencedBlock& block, const SMILSpeech& speech) const;
  // The blocks of `awaiting`, now that every speech is timed.
  void placeAwaiting() const;
  static void resolveOwnTiming(SMILBlock& block);
  static void applyParent(SMILBlock& block);
  static void updateParent(const SMILBlock& block);
  void timeParts(SMILSpeech& speech) const;

  MarkTimeMap marks_;
};
