#pragma once
// The speech engine "it_flite": runs the external synthesiser <path>it_flite
// once per text (from an argument vector, no shell, the GUI thread waiting
// and handling no events), then reads the phoneme timing file it wrote for the
// length of the speech. Plain text; no marks.
//
//   <path>it_flite -o <base>.wav --sets lab_filename=<base>.pho --sets voice=lp -t <text>

#include <string>

#include "player/speech/TTSEngineMaker.h"

class ItalianFlite : public ITTSEngine {
 public:
  // `path` goes directly in front of "it_flite": a folder ending in "/", or
  // empty to find the program on the search path.
  explicit ItalianFlite(const std::string& path);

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
