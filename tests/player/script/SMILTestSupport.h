#pragma once
// What the SMIL-Agent tests share: a working folder of their own, engines made
// through the registry (the fake engines of tests/player/speech), scripts run
// with their error stream captured, and lookups into the parsed tree.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/SpeechApi.h"
#include "player/script/SMILBlock.h"
#include "player/script/SMILManager.h"
#include "tests/player/script/SMILScripts.h"
#include "support/TestSupport.h"
#include "tests/player/speech/FakeEngines.h"

namespace smiltest {

// An engine of the registry; FakeEngine for the test names.
inline std::shared_ptr<ITTSEngine> engine(const std::string& name, const std::string& path = "",
                                          const std::string& ini = "") {
  return std::shared_ptr<ITTSEngine>(TTSEngineMaker::create(name, path, ini));
}

inline FakeEngine& fake(const std::shared_ptr<ITTSEngine>& e) { return dynamic_cast<FakeEngine&>(*e); }

// The script-processor list of the sample content.
std::string sampleProcessorList();

// A PCM 16-bit file of `samples` (the frames' channels one after another).
void writeSamples(const std::string& file, std::uint32_t rate, std::uint16_t channels,
                  const std::vector<std::int16_t>& samples);

// A PCM mono 16-bit file of `ms` milliseconds of silence at 8 kHz.
void writeSilence(const std::string& file, unsigned ms);

// The root group of a parsed tree (fails the test when there is none).
std::shared_ptr<SGGroup> rootOf(SMILManager& manager);

// The blocks of a tree of one kind, depth first in document order.
template <typename Block>
std::vector<Block*> all(const SMILBlockVariant& block) {
  std::vector<Block*> found;
  std::vector<const SMILBlockVariant*> pending{&block};
  while (!pending.empty()) {
    const SMILBlockVariant* next = pending.back();
    pending.pop_back();
    if (const auto* group = std::get_if<std::shared_ptr<SGGroup>>(next)) {
      for (auto it = (*group)->children.rbegin(); it != (*group)->children.rend(); ++it) pending.push_back(&*it);
      if constexpr (std::is_same_v<Block, SGGroup>) found.push_back(group->get());
    } else if constexpr (!std::is_same_v<Block, SGGroup>) {
      if (const auto* leaf = std::get_if<Block>(next)) found.push_back(const_cast<Block*>(leaf));
    }
  }
  return found;
}

SMILSpeechAnimation animation(const std::string& channel, const std::string& affect, float begin, float end,
                              float intensity);
SMILAction action(const std::string& channel, const std::string& type, std::vector<std::string> parameters,
                  float begin = 1000, float end = 2500, float intensity = 1);

// The limit of one synthesis lowered to `ms` while it lives.
struct LoweredSpeechLimit {
  explicit LoweredSpeechLimit(std::uint32_t ms) { platform::sapi::setMaxSpeakMsForTesting(ms); }
  ~LoweredSpeechLimit() { platform::sapi::setMaxSpeakMsForTesting(0); }
  LoweredSpeechLimit(const LoweredSpeechLimit&) = delete;
  LoweredSpeechLimit& operator=(const LoweredSpeechLimit&) = delete;
};

// A test in a fresh working folder of its own.
class InTempDir : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  testsupport::ScopedCwd cwd{dir.path()};
};

struct Parsed {
  std::string base;    // what the parse returned
  std::string errors;  // the error stream
};

inline Parsed parse(SMILManager& manager, const std::string& text) {
  testing::internal::CaptureStderr();
  Parsed run;
  run.base = manager.parseString(text);
  run.errors = testing::internal::GetCapturedStderr();
  return run;
}

}  // namespace smiltest
