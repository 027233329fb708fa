#pragma once
// The one espeak-ng synthesiser of the process, shared by the speech-API layer
// and our it_flite program. espeak-ng keeps global state: it is started once
// (synchronous output, phoneme events, and no process exit when its data
// folder is missing) and every synthesis runs under one process-wide lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace espeak {

// Starts espeak-ng on first use; later calls give the first result. The sample
// rate of its audio (22050 Hz), or 0 when it could not start.
int start();

struct VoiceInfo {
  std::string name;        // e.g. "English (America)"
  std::string identifier;  // e.g. "gmw/en-US"; a variant's is "!v/<file>"
  std::vector<std::pair<int, std::string>> languages;  // (priority, language), lower priority preferred
  int gender = 0;          // 0 unknown, 1 male, 2 female
  int age = 0;             // years, 0 when not given
};

// The language voices, and the voice variants that a voice name takes after
// a "+" (by the file part of their identifier, e.g. "f2").
std::vector<VoiceInfo> listVoices();
std::vector<VoiceInfo> listVariants();

// What a synthesis produces, in espeak-ng's order: the events of a stretch of
// audio may come before that audio.
class Sink {
 public:
  virtual ~Sink() = default;
  // Audio at start()'s rate; false stops the synthesis.
  virtual bool audio(const std::int16_t* samples, std::size_t count) = 0;
  // A phoneme (espeak-ng's name for it) starting at `sample` of this text's audio.
  virtual void phoneme(const std::string& name, std::uint64_t sample) = 0;
  // A <mark> of the text at `sample`.
  virtual void mark(const std::string& name, std::uint64_t sample) = 0;
  // A word, or a pause, of the text starts at `sample`. `textPosition` counts
  // the characters (code points, markup and entities as written) of the text
  // before the word; a pause's is the position just after the punctuation
  // that makes it (the first one after the word before it), or the next
  // word's when no punctuation comes before that.
  // A pause may be handed on after the events that follow it, up to the
  // next word.
  virtual void textAt(std::size_t textPosition, std::uint64_t sample) {
    (void)textPosition;
    (void)sample;
  }
};

// Speaks UTF-8 text with the voice (an espeak-ng voice name or identifier, a
// "+variant" allowed; empty for espeak-ng's default voice). With `ssml` the
// text's SSML elements are read. True when the synthesis ran to its end;
// false when espeak-ng did not start, the voice is unknown, the synthesis
// failed or the sink stopped it.
bool synthesize(const std::string& voice, const std::string& text, bool ssml, Sink& sink);

}  // namespace espeak
}  // namespace platform
