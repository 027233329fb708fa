#include "platform/Espeak.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {
namespace espeak {
namespace {

// Everything below runs under this lock: espeak-ng is not reentrant.
std::mutex& engineLock() {
  static std::mutex m;
  return m;
}

enum class CharacterKind : unsigned char { Blank, Word, Punctuation };

// The synthesis in progress (under the lock).
struct Current {
  Sink* sink = nullptr;
  bool stopped = false;
  bool terminated = false;
  // Per character (code point) of the text: whether it can stand in a word
  // (ASCII letters and digits) or is a blank; anything else is punctuation.
  std::vector<CharacterKind> kinds;
  // Where the last word reported ends, in characters.
  std::size_t wordEnd = 0;
  // The samples of the pauses reported since that word: their text positions
  // are settled when the next word (or the end of the text) is known.
  std::vector<std::uint64_t> pauses;
};
Current* current = nullptr;

std::vector<CharacterKind> kindsOf(const std::string& text) {
  std::vector<CharacterKind> kinds;
  kinds.reserve(text.size());
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u & 0xC0) == 0x80) continue;  // inside a character
    if (u == ' ' || (u >= '\t' && u <= '\r'))
      kinds.push_back(CharacterKind::Blank);
    else if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
      kinds.push_back(CharacterKind::Word);
    else
      kinds.push_back(CharacterKind::Punctuation);
  }
  return kinds;
}

// Hands on the pauses that stand between the last word and the next one,
// which starts at character `next`. espeak-ng's text position of a pause
// counts the bytes of its clause (on from the clause's first character), so
// after letters that are not ASCII it lies past the pause's place. A pause is
// made by the punctuation after the word before it: it stands just after the
// first mark of punctuation past that word (letters are passed over: a word's
// reported place may fall short of it); with none (the end of the text, or a
// clause cut without punctuation), just before the next word.
void settlePauses(Current& c, std::size_t next) {
  if (c.pauses.empty()) return;
  next = std::min(std::max(next, c.wordEnd), c.kinds.size());
  std::size_t at = next;
  for (std::size_t k = c.wordEnd; k < next; ++k)
    if (c.kinds[k] == CharacterKind::Punctuation) {
      at = k + 1;
      break;
    }
  for (const std::uint64_t sample : c.pauses) c.sink->textAt(at, sample);
  c.pauses.clear();
}

// A phoneme name fills the event's 8 bytes and then has no terminating zero.
std::string phonemeName(const espeak_EVENT& e) {
  const char* s = e.id.string;
  std::size_t n = 0;
  while (n < sizeof e.id.string && s[n] != '\0') ++n;
  return std::string(s, n);
}

// espeak-ng counts text positions from 1.
std::size_t textPosition(const espeak_EVENT& e) {
  return e.text_position > 0 ? static_cast<std::size_t>(e.text_position - 1) : 0u;
}

int synthCallback(short* wav, int count, espeak_EVENT* events) {
  Current* c = current;
  if (!c) return 1;
  for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
    const std::uint64_t sample = e->sample < 0 ? 0u : static_cast<std::uint64_t>(e->sample);
    switch (e->type) {
      case espeakEVENT_PHONEME: {
        const std::string name = phonemeName(*e);
        c->sink->phoneme(name, sample);
        if (!name.empty() && name[0] == '_') c->pauses.push_back(sample);
        break;
      }
      case espeakEVENT_WORD: {
        // Word positions count characters. espeak-ng also reports words of
        // no length (at a clause's end): they start no word.
        const std::size_t at = textPosition(*e);
        if (e->length > 0) {
          settlePauses(*c, at);
          c->wordEnd = std::max(c->wordEnd, at + static_cast<std::size_t>(e->length));
        }
        c->sink->textAt(at, sample);
        break;
      }
      case espeakEVENT_MARK:
        // The name lives only as long as this call: copied here.
        c->sink->mark(e->id.name ? std::string(e->id.name) : std::string(), sample);
        break;
      case espeakEVENT_MSG_TERMINATED:
        c->terminated = true;
        break;
      default:  // sentences and the end of each clause are not the end of the text
        break;
    }
  }
  if (!wav) {
    // A null buffer: the message has been spoken to its end.
    c->terminated = true;
    return 0;
  }
  if (count > 0 && !c->sink->audio(wav, static_cast<std::size_t>(count))) c->stopped = true;
  return c->stopped ? 1 : 0;
}

std::vector<VoiceInfo> voicesOf(const espeak_VOICE** list) {
  std::vector<VoiceInfo> out;
  for (std::size_t i = 0; list && list[i]; ++i) {
    const espeak_VOICE& v = *list[i];
    VoiceInfo info;
    info.name = v.name ? v.name : "";
    info.identifier = v.identifier ? v.identifier : "";
    info.gender = v.gender;
    info.age = v.age;
    // A list of (priority byte, name, zero byte), ended by a zero priority byte.
    for (const char* p = v.languages; p && *p;) {
      const int priority = static_cast<unsigned char>(*p);
      const std::string language(p + 1);
      info.languages.emplace_back(priority, language);
      p += 1 + language.size() + 1;
    }
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace

int start() {
  static const int rate = [] {
    std::lock_guard<std::mutex> lock(engineLock());
    const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                    espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
    if (r <= 0) return 0;
    espeak_SetSynthCallback(synthCallback);
    return r;
  }();
  return rate;
}

std::vector<VoiceInfo> listVoices() {
  if (start() == 0) return {};
  std::lock_guard<std::mutex> lock(engineLock());
  return voicesOf(espeak_ListVoices(nullptr));
}

std::vector<VoiceInfo> listVariants() {
  if (start() == 0) return {};
  std::lock_guard<std::mutex> lock(engineLock());
  espeak_VOICE spec;
  std::memset(&spec, 0, sizeof spec);
  spec.languages = "variant";
  std::vector<VoiceInfo> all = voicesOf(espeak_ListVoices(&spec));
  std::vector<VoiceInfo> variants;
  for (VoiceInfo& v : all)
    if (v.identifier.rfind("!v/", 0) == 0) variants.push_back(std::move(v));
  return variants;
}

bool synthesize(const std::string& voice, const std::string& text, bool ssml, Sink& sink) {
  if (start() == 0) return false;
  std::lock_guard<std::mutex> lock(engineLock());
  if (espeak_SetVoiceByName(voice.empty() ? "en" : voice.c_str()) != EE_OK) return false;
  Current c;
  c.sink = &sink;
  c.kinds = kindsOf(text);
  current = &c;
  const unsigned int flags = espeakCHARS_UTF8 | (ssml ? espeakSSML : 0u);
  const espeak_ERROR r =
      espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, flags, nullptr, nullptr);
  settlePauses(c, c.kinds.size());
  current = nullptr;
  return r == EE_OK && c.terminated && !c.stopped;
}

}  // namespace espeak
}  // namespace platform
