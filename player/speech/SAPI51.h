#pragma once
// The speech engine "SAPI51": speaks the speech-API markup that its visitor
// builds (silences and bookmarks) with a voice chosen by attributes, into
// <base>.wav (44.1 kHz, 16-bit mono) and <base>.pho (one "viseme end-seconds"
// line per viseme), and records the time of every bookmark. Synchronous: the
// calling thread waits until the voice is done, for at most `waitLimitMs`
// without news from it. No speech lasts more than 20 minutes: a text whose
// silences alone pass that is refused before any file is made, one whose
// audio reaches it is stopped; a failed synthesis leaves neither file.
//
// Voice settings file: "./lang/<ini>", UTF-8; line 1 the required attributes,
// line 2 the optional ones (for example "Language=409;Gender=Female" and
// "Age=Adult").

#include <cstdint>
#include <memory>
#include <string>

#include "platform/SpeechApi.h"

#include "player/speech/TTSEngineMaker.h"

class SAPI51 : public ITTSEngine {
 public:
  // Used when the required attributes are empty or the search with them fails.
  static const char16_t* const kDefaultRequired;  // "Language=409;Name=Microsoft Mary;Gender=Female"
  static const char16_t* const kDefaultOptional;  // "Age=Adult"
  // The largest voice settings file read (platform/DataFile.h).
  static constexpr std::uint64_t kMaxSettingsBytes = 64u << 10;

  explicit SAPI51(const std::string& ini);
  ~SAPI51() override;

  void createVisitor() override;
  MarkTimeMap synthesize(const std::string& text, const std::string& outputName) override;

  std::u16string requiredAttributes;
  std::u16string optionalAttributes;
  // The longest wait for the voice's next event before the synthesis counts as failed.
  std::uint32_t waitLimitMs = 30000;

 private:
  // The voice the attributes choose (none: the default voice), found once
  // for the attributes it was found for.
  platform::sapi::HRESULT chooseVoice(std::shared_ptr<platform::sapi::ISpObjectToken>& token);
  bool chosen_ = false;
  std::u16string chosenRequired_, chosenOptional_;
  std::shared_ptr<platform::sapi::ISpObjectToken> chosenToken_;
};

class SAPI51Maker : public TTSEngineMaker {
 public:
  SAPI51Maker() : TTSEngineMaker("SAPI51") {}
  // The path is not used.
  ITTSEngine* makeEngine(const std::string& path, const std::string& ini) override;
};
