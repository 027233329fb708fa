#include "face/AnimProcessor.h"

#include "face/FaceChannels.h"
#include "face/MorphController.h"
#include "face/MorphTarget.h"
#include "face/PhoFileReader.h"
#include "platform/CNumbers.h"
#include "platform/DataFile.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <locale>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace Mirel {

using Grael::Entity;
using Grael::MorphController;
using Grael::MorphTarget;

namespace {

using TargetList = std::vector<std::unique_ptr<MorphTarget>>;

const char* const kUser = "AnimProcessor";

// The weight of every viseme of a phoneme track (the 32-bit float nearest 0.6).
constexpr float kVisemeWeight = 0.6f;

// Pauses longer than this keep the mouth at rest and the head still.
constexpr std::uint32_t kLongPause = 200;

// Numbers of a script are read as in the "C" locale.
void useClassicNumbers(std::istream& in) { in.imbue(std::locale::classic()); }

// A name field; stays empty when it cannot be read. A word longer than any
// name ends the script.
bool readWord(std::istream& in, std::string& out) { return platform::readWord(in, out, platform::kMaxWordLength); }

// A time field: a decimal number truncated to whole milliseconds and held to
// the range of a 32-bit int; 0 when it cannot be read.
bool readTime(std::istream& in, std::int32_t& out) {
  double value = 0.0;
  if (!(in >> value)) return false;
  out = static_cast<std::int32_t>(platform::truncateClamped(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
  return true;
}

// A decimal field read as a 32-bit float; keeps its value when it cannot be read.
bool readFloat(std::istream& in, float& out) {
  float value = 0.0f;
  if (!(in >> value)) return false;
  out = value;
  return true;
}

// The ramp lengths of an "Expression" or "Eyes" command of end >= start:
// g = min((end - start) / 4 + 1, 400), h = g / 2.
struct Ramp {
  std::uint32_t g;
  std::uint32_t h;
};

Ramp rampOf(std::int32_t start, std::int32_t end) {
  const std::int64_t span = static_cast<std::int64_t>(end) - start;
  const std::uint32_t g = static_cast<std::uint32_t>(std::min<std::int64_t>(span / 4 + 1, 400));
  return Ramp{g, g / 2};
}

// False, with a line on the error stream, when the command ends before it starts.
bool inOrder(const std::string& command, std::int32_t start, std::int32_t end) {
  if (end >= start) return true;
  Grael::reportSkipped(kUser, command + " ends at " + std::to_string(end) + " before its start " +
                                  std::to_string(start));
  return false;
}

void addTarget(TargetList& targets, const Entity& pose, const std::string& name, std::uint32_t start,
               std::uint32_t end, float weight) {
  targets.push_back(std::make_unique<MorphTarget>(pose, name, start, end, weight));
}

void warnClamped(const std::string& name) {
  std::cerr << "Warning: Intensity for expression " << name << " is out of acceptable range, clamped."
            << std::endl;
}

// The targets of a pose held over [start, end] (end >= start): it comes in
// over the first g ms (after Rest over the first h ms when `fromRest`), holds
// until g ms before the end, goes out until h ms before it, and Rest ends it.
// A command of no length holds nothing (its ramp would run back past its
// start, and from 0 round to the end of the clock). The targets share the
// keyframes: the channel only reads them.
TargetList heldPose(MorphController& controller, const Entity& pose, const std::string& name,
                    std::int32_t start, std::int32_t end, float intensity, bool fromRest) {
  if (start == end) return {};
  const Ramp ramp = rampOf(start, end);
  const std::uint32_t s = static_cast<std::uint32_t>(start);
  const std::uint32_t e = static_cast<std::uint32_t>(end);
  const Entity& rest = controller.getKeyframe("Rest");
  TargetList targets;
  if (fromRest) {
    addTarget(targets, rest, "Rest", s, s + ramp.h, 1.0f);
    addTarget(targets, pose, name, s + ramp.h, s + ramp.g, intensity);
  } else {
    addTarget(targets, pose, name, s, s + ramp.g, intensity);
  }
  addTarget(targets, pose, name, s + ramp.g, e - ramp.g, intensity);
  addTarget(targets, pose, name, e - ramp.g, e - ramp.h, intensity);
  addTarget(targets, rest, "Rest", e - ramp.h, e, 1.0f);
  return targets;
}

// A phoneme file as read for a script; empty when it could not be read.
struct PhonemeTrack {
  std::vector<PhonemeDuration> phonemes;
  std::int32_t lastEndMs = 0;
};
using TrackFiles = std::map<std::string, PhonemeTrack>;

// The track of a phoneme file, read at its first naming. Only a regular file
// is read (a device or a pipe could be read without end).
const PhonemeTrack& readOnce(TrackFiles& files, const std::string& fileName) {
  const auto named = files.try_emplace(fileName);
  PhonemeTrack& track = named.first->second;
  if (!named.second) return track;
  platform::DataFileStream file(fileName, PhoFileReader::kMaxFileBytes);
  if (!file.isOpen() && !fileName.empty() && !file.missing())
    std::cerr << kUser << ": " << file.error() << std::endl;
  if (file.fail()) return track;
  PhoFileReader reader;
  track.phonemes = reader.read(file);
  track.lastEndMs = reader.lastEndMs();
  return track;
}

}  // namespace

AnimProcessor::AnimProcessor() : headChannel_(std::make_shared<HeadChannel>("Head")) {}

AnimProcessor::~AnimProcessor() = default;

std::int32_t AnimProcessor::processScript(std::istream& in) {
  MorphController* controller = MorphController::getInstance();
  controller->resetChannels();
  // The head keeps nothing of a track loaded on its own while it was not listed.
  headChannel_->clear();
  totalMs_ = 0;
  expressionLines_ = eyesLines_ = pointingLines_ = 0;
  std::uint32_t gap = 0;
  std::int32_t end = 0;
  useClassicNumbers(in);

  TrackFiles trackFiles;
  // Each line fills the "Viseme" channel afresh, so only the track of the last
  // one plays: the channel is filled once, at the end. The holds of every
  // track named stay, so each track (file and dictionary) is walked for them
  // once, when it is first named.
  std::set<std::pair<std::string, std::string>> walked;
  bool tracksSkipped = false;
  std::optional<std::pair<std::string, std::string>> visemesFrom;
  std::string word;
  while (readWord(in, word)) {
    if (word == "Expression") {
      end = std::max(end, processExpression(in));
    } else if (word == "Eyes") {
      end = std::max(end, processEyes(in));
    } else if (word == "Viseme") {
      std::string fileName;
      std::string dictionaryName;
      std::int32_t length = 0;
      static_cast<void>(readWord(in, fileName) && readTime(in, length) && readWord(in, dictionaryName));
      controller->ensureChannel("Viseme");
      std::pair<std::string, std::string> from(fileName, dictionaryName);
      const bool known = walked.count(from) != 0;
      if (known || walked.size() < kMaxTracks) {
        if (!known) {
          walked.insert(from);
          const PhonemeTrack& track = readOnce(trackFiles, fileName);
          addPhonemes(track.phonemes, dictionaryName, TrackParts::holds);
        }
        visemesFrom = std::move(from);
      } else if (!tracksSkipped) {
        Grael::reportSkipped(kUser, "Viseme tracks after the first " + std::to_string(kMaxTracks));
        tracksSkipped = true;
      }
      end = std::max(end, length);
    } else if (word == "Head") {
      end = std::max(end, processHead(in));
    } else if (word == "BlinkEyes") {
      std::uint32_t value = 0;
      if (in >> value) gap = value;
    }
    if (in.fail()) break;
  }

  if (visemesFrom) {
    const PhonemeTrack& track = readOnce(trackFiles, visemesFrom->first);
    totalMs_ = track.lastEndMs;
    addPhonemes(track.phonemes, visemesFrom->second, TrackParts::visemes);
  }
  if (gap != 0) addBlinks(gap, static_cast<std::uint32_t>(end));
  controller->addChannel(headChannel_);
  controller->rewindChannels();
  return end;
}

std::int32_t AnimProcessor::processExpression(std::istream& in) {
  useClassicNumbers(in);
  std::string name;
  std::int32_t start = 0;
  std::int32_t end = 0;
  float intensity = 1.0f;
  static_cast<void>(readWord(in, name) && readTime(in, start) && readTime(in, end) && readFloat(in, intensity));

  if (intensity > 1.0f || intensity < 0.0f) {
    warnClamped(name);
    intensity = intensity > 1.0f ? 1.0f : 0.0f;
  }
  MorphController* controller = MorphController::getInstance();
  const Entity& keyframe = controller->getKeyframe(name);
  if (keyframe.getDrawables().empty()) {
    std::cerr << "Cannot find expression " << name << " in dictionary! Ignoring..." << std::endl;
    return end;
  }
  if (!inOrder("Expression " + name, start, end) || !takesLine("Expression", expressionLines_)) return end;

  controller->addChannel(std::make_shared<ExpressionChannel>("Expression"));
  controller->addTargets(heldPose(*controller, keyframe, name, start, end, intensity, false), "Expression");
  return end;
}

std::int32_t AnimProcessor::processEyes(std::istream& in) {
  useClassicNumbers(in);
  std::string action;
  std::string name;
  std::int32_t start = 0;
  std::int32_t end = 0;
  float intensity = 1.0f;
  static_cast<void>(readWord(in, action) && readTime(in, start) && readTime(in, end) &&
                    readFloat(in, intensity) && readWord(in, name));

  if (intensity > 1.0f) {
    warnClamped(name);
    intensity = 1.0f;
  }
  MorphController* controller = MorphController::getInstance();
  const Entity& keyframe = controller->getKeyframe(name);
  if (keyframe.getDrawables().empty()) {
    std::cerr << "Cannot find action keyframe " << name << " for eye channel for action: " << action
              << std::endl;
    return end;
  }
  if (!inOrder("Eyes " + action, start, end) || !takesLine("Eyes", eyesLines_)) return end;

  controller->addChannel(std::make_shared<EyeChannel>("Eyes"));
  controller->addTargets(heldPose(*controller, keyframe, name, start, end, intensity, true), "Eyes");
  return end;
}

std::int32_t AnimProcessor::processHead(std::istream& in) {
  useClassicNumbers(in);
  std::string mode;
  std::int32_t start = 0;
  std::int32_t end = 0;
  float amount = 0.0f;
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  const bool complete = readWord(in, mode) && readTime(in, start) && readTime(in, end) &&
                        readFloat(in, amount) && readFloat(in, a) && readFloat(in, b) && readFloat(in, c);
  if (complete && mode == "pointing" && takesLine("Head pointing", pointingLines_))
    headChannel_->addPointing(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), a, b, c,
                              amount);
  return end;
}

bool AnimProcessor::takesLine(const char* kind, std::uint32_t& taken) {
  if (taken < kMaxCommands) {
    ++taken;
    return true;
  }
  if (taken == kMaxCommands) {
    Grael::reportSkipped(kUser, std::string(kind) + " lines after the first " + std::to_string(kMaxCommands));
    ++taken;
  }
  return false;
}

void AnimProcessor::addBlinks(std::uint32_t gap, std::uint32_t end) {
  MorphController* controller = MorphController::getInstance();
  const Entity& blinkKeyframe = controller->getKeyframe("BlinkEyes");
  if (blinkKeyframe.getDrawables().empty()) return;

  TargetList targets;
  if (end > 1500) {
    const Entity& blink = blinkKeyframe;
    const Entity& rest = controller->getKeyframe("Rest");
    constexpr std::uint64_t kLastTime = std::numeric_limits<std::uint32_t>::max();
    // In 64 bits: a gap near 2^32 (a negative gap read as unsigned) steps past
    // the end instead of wrapping round to the same blink.
    std::uint64_t t = 1500;
    std::uint32_t blinks = 0;
    do {
      if (t + 250 > kLastTime) break;
      if (blinks == kMaxBlinks) {
        Grael::reportSkipped(kUser, "blinks after the first " + std::to_string(kMaxBlinks));
        break;
      }
      ++blinks;
      const std::uint32_t at = static_cast<std::uint32_t>(t);
      addTarget(targets, rest, "Rest", at, at + 50, 1.0f);
      addTarget(targets, blink, "BlinkEyes", at + 50, at + 200, 1.0f);
      addTarget(targets, rest, "Rest", at + 200, at + 250, 1.0f);
      t += 250 + static_cast<std::uint64_t>(gap);
    } while (t < end);
  }
  controller->addChannel(std::make_shared<EyeChannel>("BlinkEyes"));
  controller->addTargets(std::move(targets), "BlinkEyes");
}

std::int32_t AnimProcessor::processPhonemes(std::istream& in, const std::string& dictionaryName) {
  totalMs_ = 0;
  // The holds of the track this one replaces go with it.
  headChannel_->clearHolds();
  if (in.fail()) {
    addPhonemes({}, dictionaryName, TrackParts::all);
    return totalMs_;
  }
  PhoFileReader reader;
  const std::vector<PhonemeDuration> phonemes = reader.read(in);
  totalMs_ = reader.lastEndMs();
  addPhonemes(phonemes, dictionaryName, TrackParts::all);
  return totalMs_;
}

void AnimProcessor::addPhonemes(const std::vector<PhonemeDuration>& phonemes, const std::string& dictionaryName,
                                TrackParts parts) {
  MorphController* controller = MorphController::getInstance();
  const bool visemes = parts != TrackParts::holds;
  // The walk for the holds also says what the track lacks; a fill that
  // follows it does not say it again.
  const bool holds = parts != TrackParts::visemes;
  if (visemes) {
    controller->ensureChannel("Viseme");
    controller->clearChannel("Viseme");
  }
  const PhonemeDictionary::AliasTable& aliases = dictionary.getAliases(dictionaryName);

  // Durations of phonemes in time order add up to the last end; a track that
  // runs backwards could add up past the range of the channel clock.
  constexpr std::uint64_t kLastTime = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t t = 0;
  for (const PhonemeDuration& phoneme : phonemes) {
    const std::uint64_t d = phoneme.durationMs;
    if (t + d > kLastTime) {
      if (holds) Grael::reportSkipped(kUser, "phonemes past " + std::to_string(kLastTime) + " ms");
      break;
    }
    const std::uint32_t start = static_cast<std::uint32_t>(t);
    const std::uint32_t stop = static_cast<std::uint32_t>(t + d);
    t += d;
    const auto alias = aliases.find(phoneme.phoneme);
    if (alias == aliases.end()) {
      if (holds) std::cerr << "Could not find alias for phoneme: " << phoneme.phoneme << std::endl;
      if (visemes) addViseme("Rest", start, stop, kVisemeWeight);
    } else if (alias->second == "Rest" && d > kLongPause) {
      if (visemes) {
        addViseme("Rest", start, stop - 50, kVisemeWeight);
        addViseme("Rest", stop - 50, stop, kVisemeWeight);
      }
      if (holds) headChannel_->addHoldInterval(start, stop);
    } else if (visemes) {
      addViseme(alias->second, start, stop, kVisemeWeight);
    }
  }
}

std::int32_t AnimProcessor::addViseme(const std::string& alias, std::uint32_t start, std::uint32_t end,
                                      float weight) {
  if (alias.empty() || start == end) return 0;
  MorphController* controller = MorphController::getInstance();
  const Entity& pose = controller->getKeyframe(alias);
  if (pose.getDrawables().empty()) {
    std::cerr << "cannot find viseme: " << alias << std::endl;
    return 0;
  }
  controller->addTarget(std::make_unique<MorphTarget>(pose, alias, start, end, weight), "Viseme");
  return 0;
}

}  // namespace Mirel
