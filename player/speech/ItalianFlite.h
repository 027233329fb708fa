#pragma once
// The speech engine "it_flite": runs the external synthesiser <path>it_flite
// once per text (from an argument vector, no shell, the GUI thread waiting
// and handling no events), then reads the phoneme timing file it wrote for the
// length of the speech. Plain text; no marks.
//
//   <path>it_flite -o <base>.wav --sets lab_filename=<base>.pho --sets voice=lp -t <text>
//
// The text is one argument, which Linux holds to 128 KB: a longer text is
// refused with a message and not spoken (at it_flite's pace it would speak
// for hours, far past the 20 minutes a synthesis may make). Both that and
// it_flite's own refusal of a speech past 20 minutes set pastLimit.

#include <cstddef>
#include <string>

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

  void createVisitor() override;
  MarkTimeMap synthesize(const std::string& text, const std::string& outputName) override;

  std::string path;
};

class ItalianFliteMaker : public TTSEngineMaker {
 public:
  ItalianFliteMaker() : TTSEngineMaker("it_flite") {}
  // The ini is not used.
  ITTSEngine* makeEngine(const std::string& path, const std::string& ini) override;
};
