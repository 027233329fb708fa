#pragma once
// Reader of keyframe-animation scripts (".anim") and of phoneme timings: turns
// every command into morph targets on the channels of the morph controller.
//
// A script is a sequence of white-space-separated words; a command is a
// keyword followed by its fields:
//   Expression <alias> <start> <end> <intensity>
//   Eyes <action> <start> <end> <intensity> <alias>
//   Viseme <phoneme file> <length> <dictionary>
//   Head <mode> <start> <end> <amount> <a> <b> <c>      (only "pointing" acts)
//   BlinkEyes <gap>
// Times are milliseconds from the start of the animation. They may be written
// as decimal numbers (also in exponent form, as a float is printed): the value
// is truncated to whole milliseconds and held to the range of a 32-bit int.
// Any other word is skipped; a field that cannot be read, or a word longer
// than platform::kMaxWordLength, ends the script (the command being read is
// still carried out with what was read). A script acts on at most
// kMaxCommands Expression, Eyes and Head pointing lines of each kind, makes at
// most kMaxBlinks blinks and reads at most kMaxTracks phoneme tracks; what
// lies past a bound is skipped, said once on the error stream (the ends of
// skipped lines still count). The phoneme file of a "Viseme"
// command is read only when it is a regular file (platform/DataFile.h), and
// only once however many lines name it. Every "Viseme" line replaces the track
// of the one before, so only the last one's track plays (the channel is filled
// once, when the script has been read); the holds of the head at the long
// pauses of every track named stay, each track (file and dictionary) walked
// for them once.

#include "face/PhoFileReader.h"
#include "face/PhonemeDictionary.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace Mirel {

class HeadChannel;

class AnimProcessor {
 public:
  // Blinks one script makes at most (more than a day at the writer's gap).
  static constexpr std::uint32_t kMaxBlinks = 20000;
  // Expression, Eyes and Head pointing lines one script acts on, of each kind
  // (more than eight hours at a line every three seconds).
  static constexpr std::uint32_t kMaxCommands = 10000;
  // Phoneme tracks (file and dictionary) the Viseme lines of one script read.
  static constexpr std::size_t kMaxTracks = 8;
  // The largest script file the player reads (platform/DataFile.h).
  static constexpr std::uint64_t kMaxFileBytes = 16u << 20;

  AnimProcessor();
  ~AnimProcessor();
  AnimProcessor(const AnimProcessor&) = delete;
  AnimProcessor& operator=(const AnimProcessor&) = delete;

  // Replaces the controller's channels by those the script describes (the
  // "Head" channel always listed last, starting without holds or gestures)
  // and rewinds them; returns the script's end time in ms.
  std::int32_t processScript(std::istream& in);
  // Fills the "Viseme" channel from a phoneme timing file through the named
  // dictionary, the head's holds replaced by the track's; returns the time the
  // phonemes cover, in ms.
  std::int32_t processPhonemes(std::istream& in, const std::string& dictionaryName);
  // The time covered by the last phoneme track read, in ms.
  std::int32_t getTotalMs() const { return totalMs_; }

  // One command each, the stream positioned after the keyword; the command's
  // end field.
  std::int32_t processExpression(std::istream& in);
  std::int32_t processEyes(std::istream& in);
  std::int32_t processHead(std::istream& in);
  // A viseme target [start, end] of that weight on the "Viseme" channel;
  // nothing for an empty alias or an empty interval. Returns 0.
  std::int32_t addViseme(const std::string& alias, std::uint32_t start, std::uint32_t end, float weight);
  // The "BlinkEyes" channel: a blink at 1500 ms and then every 250 + gap ms
  // while before the end.
  void addBlinks(std::uint32_t gap, std::uint32_t end);

  const std::shared_ptr<HeadChannel>& getHeadChannel() const { return headChannel_; }

  // The phoneme-to-viseme tables by dictionary name, filled at start-up.
  PhonemeDictionary dictionary;

 private:
  // What a walk through a phoneme track adds: its visemes (the "Viseme"
  // channel filled afresh, made when there is none), the holds of its long
  // pauses (with a line for each phoneme without an alias), or both.
  enum class TrackParts { visemes, holds, all };
  void addPhonemes(const std::vector<PhonemeDuration>& phonemes, const std::string& dictionaryName,
                   TrackParts parts);

  // True for the first kMaxCommands lines of a kind in a script (counted in
  // `taken`); the first line past them is said on the error stream.
  static bool takesLine(const char* kind, std::uint32_t& taken);

  std::int32_t totalMs_ = 0;
  // Lines acted on in the script being read, of each kind.
  std::uint32_t expressionLines_ = 0;
  std::uint32_t eyesLines_ = 0;
  std::uint32_t pointingLines_ = 0;
  std::shared_ptr<HeadChannel> headChannel_;
};

}  // namespace Mirel
