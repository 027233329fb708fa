#pragma once
// The speech engine "it_flite": runs the external synthesiser <path>it_flite
// once per text (from an argument vector, no shell, the GUI thread waiting
// and handling no events), then reads the phoneme timing file it wrote for the
// length of the speech. Plain text; no marks.
//
//   <path>it_flite -o <base>.wav --sets lab_filename=<base>.pho --sets voice=lp -t <text>
//
// It is run as the external script processors' programs are (the keeper of
// platform/ProgramRun.h): a run still going after timeLimitMs (kTimeLimitMs,
// 30 s: the longest a run may speak, 20 minutes, takes it some 3 s) is
// ended, with everything it started, and fails with the reason. What it
// writes to its standard output and error output goes to the error stream
// (the program's log) after the run. A run that exits with 0 is believed only
// as far as its files bear it out (SpokenText::problem): a speech whose
// labels or WAVE are missing, whose WAVE holds no samples or lasts other than
// its labels say is no speech. Whatever makes no speech leaves none of its
// files, and `failure` says why.
//
// The text is one argument, which Linux holds to 128 KB: a longer text is
// refused with a message and not spoken (at it_flite's pace it would speak
// for hours, far past the 20 minutes a synthesis may make). Both that and
// it_flite's own refusal of a speech past 20 minutes set pastLimit.
//
// Several speeches go to one run (synthesizeAll): it_flite takes the
// arguments of one speech after another, each ending with its -t, and speaks
// them in turn, so that the program starts once for all of them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/speech/TTSEngineMaker.h"

class ItalianFlite : public ITTSEngine {
 public:
  // `path` goes directly in front of "it_flite": a folder ending in "/", or
  // empty to find the program on the search path.
  explicit ItalianFlite(const std::string& path);

  // The longest text that passes as one argument: Linux's MAX_ARG_STRLEN
  // (32 pages of 4 KB) less the terminating zero.
  static constexpr std::size_t kMaxTextBytes = 32u * 4096u - 1u;
  // it_flite's exit status for a speech that would last more than 20 minutes.
  static constexpr int kTooLongStatus = 3;

  // The most bytes of texts and file names one run is given (well below the
  // 2 MB that Linux takes for all the arguments and the environment).
  static constexpr std::size_t kMaxRunBytes = 512u * 1024u;

  // The longest one run of it_flite may take, in milliseconds.
  static constexpr std::int64_t kTimeLimitMs = 30000;

  void createVisitor() override;
  MarkTimeMap synthesize(const std::string& text, const std::string& outputName) override;
  bool speaksTogether() const override { return true; }
  void synthesizeAll(std::vector<SpeechRequest>& requests) override;

  std::string path;
  // The longest one run may take here (tests make it short).
  std::int64_t timeLimitMs = kTimeLimitMs;

 private:
  // False, with the message, for a text too long for one argument.
  static bool fits(const std::string& text);
  // Runs it_flite with `args`, its output into the error stream; empty when
  // it exited with 0, else why it failed. `tooLong`: it refused a speech
  // past 20 minutes.
  std::string run(const std::vector<std::string>& args, bool& tooLong) const;
};

class ItalianFliteMaker : public TTSEngineMaker {
 public:
  ItalianFliteMaker() : TTSEngineMaker("it_flite") {}
  // The ini is not used.
  ITTSEngine* makeEngine(const std::string& path, const std::string& ini) override;
};
