#pragma once
// The whole text of a script as one audio file and one phoneme timing file,
// joined from its speeches as their engines spoke each of them alone, and
// from its recorded speeches. A synthesiser gives a text of several speeches
// other pauses between them than it gives each one spoken alone (a sentence
// pause of some 300 ms against the few tens of ms of silence that close a
// speech), while the script's blocks are timed by the speeches spoken alone:
// joined, the audio keeps those times. Each speech keeps the voice of its own
// language's engine; all are converted to one sample rate.
//
// A speech spoken alone may begin with up to some 50 ms of digital silence
// (the closure before a first "p" or "t"). On the script's time line a speech
// runs from its first sound: that lead-in is left out of its length and of
// its marks' times, and in the joined audio it falls before the speech's
// begin, over the end of the speech before it. A recorded speech runs from
// the start of its file.

#include <cstdint>
#include <string>
#include <vector>

#include "face/PhoFileReader.h"

// What an engine spoke for one text, read back from its two files, or what a
// recorded speech holds: 16-bit mono samples at one rate.
struct SpokenText {
  // The most the audio an engine wrote for a text may last longer or shorter
  // than the length the engine gives it (its phonemes' end), in ms: more
  // than rounding, less than the lips may run ahead of the voice or behind it.
  static constexpr double kLengthToleranceMs = 50.0;

  // Why <base>.pho and <base>.wav, as an engine wrote them for a speech of
  // `lengthMs`, cannot be heard: "there is no <base>.pho" (or .wav),
  // "<base>.pho holds no phonemes", "<base>.wav cannot be read: <why>",
  // "<base>.wav holds no samples", or "<base>.wav lasts 100 ms where its
  // phonemes last 3400 ms" (past kLengthToleranceMs); empty when they can.
  // Reads the phonemes and the WAVE's headers, not its samples.
  static std::string problem(const std::string& base, std::uint32_t lengthMs);
  // Reads <base>.wav and <base>.pho as the engine wrote them; `lengthMs` is
  // the engine's length of the speech. False, with the problem, when they
  // cannot be heard.
  bool read(const std::string& base, std::uint32_t lengthMs, std::string& reason);
  // Reads a recorded speech of `lengthMs` (its length by its header): its
  // audio from the start, no phonemes. False, with the reason, when the file
  // holds no audio that can be read; the text is then silence of that length.
  bool readRecorded(const std::string& file, std::uint32_t lengthMs, std::string& reason);

  // The same audio at another sample rate.
  void convertTo(std::uint32_t rate);

  // The milliseconds of zero samples the audio begins with.
  double leadInMs() const;
  // The length from the first sound on: the speech's length without the lead-in.
  double soundMs() const;

  std::uint32_t sampleRate = 0;  // 0: no samples
  std::vector<std::int16_t> samples;
  std::uint64_t leadInSamples = 0;
  std::vector<PhonemeEnd> phonemes;  // none for a recorded speech
  std::uint32_t lengthMs = 0;
};

// A spoken text and where its block begins on the script's time line.
struct PlacedText {
  const SpokenText* text = nullptr;
  double beginMs = 0.0;
};

// Where writeJoinedSpeech puts each text's first sound on the time line (ms),
// and after them where the last text ends: the length of the joined speech.
std::vector<double> joinedSoundTimes(const std::vector<PlacedText>& texts);

// Writes <base>.wav and <base>.pho from texts of one sample rate (those
// without samples stand for silence), in order. Each text's first sound comes
// where its block begins, or where the one before it ends (its first sound
// plus its soundMs) when that is later; its lead-in goes before that, over the
// end of the one before (whose samples are kept there, and whose last part of
// a millisecond gives way to the next first sound). Zero samples fill the time
// between texts, and a text's time that its samples do not fill. The phonemes
// move with their audio, none past the end of its text; the time between two
// texts (and before the first) is given to the phoneme a text ends with, the
// pause that closes every spoken text, which also runs on over the recorded
// speeches after it; a joined speech without phonemes is one `pause`. The
// phonemes end where the audio ends: `lengthMs` becomes that end in whole
// milliseconds. False, with neither file left, when one cannot be written.
bool writeJoinedSpeech(const std::vector<PlacedText>& texts, const std::string& base, const std::string& pause,
                       std::uint32_t& lengthMs);
