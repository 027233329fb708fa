/*
 * Offers a small COM- and SAPI-style API on top of espeak-ng. CoCreateInstance makes a voice (from
 * a test factory when one is set, else over espeak-ng) or a stream. SpEnumTokens filters and ranks
 * voice tokens by required and optional attribute strings; the tokens are read once from
 * espeak-ng's voices, each with a female-variant twin. SPBindToFile and SpStream write 16-bit mono
 * PCM into WAVE files. SPEVENT helpers build and free events whose string parameters live in
 * CoTaskMemAlloc memory, and SpEventQueue passes events from the voice's thread to a caller that
 * waits for them.
 */
#include "platform/SpeechApi.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include <sys/stat.h>

#include "platform/Espeak.h"
#include "platform/Utf.h"
#include "platform/WaveFileWriter.h"

namespace platform {
namespace sapi {

// Made in SpeechVoice.cpp: the voice over espeak-ng.
std::shared_ptr<ISpVoice> makeEspeakVoice();

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Goes by way of UTF-8 so the byte-wise lowering serves 16-bit strings too.
std::u16string lower16(const std::u16string& s) { return utf8ToUtf16(lowerAscii(utf16ToUtf8(s))); }

// Only spaces and tabs count as blanks here.
std::u16string trim16(const std::u16string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  return s.substr(b, e - b);
}

// A null pointer becomes an empty string, so a null attribute list parses as no attributes at all.
std::u16string text16(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Empty until setVoiceFactoryForTesting sets it; while set, CoCreateInstance takes voices from it
// instead of espeak-ng.
std::function<std::shared_ptr<ISpVoice>()>& voiceFactory() {
  static std::function<std::shared_ptr<ISpVoice>()> f;
  return f;
}

}  // namespace

// SpEnumTokens compares categories to this case-insensitively, and each token id is this path,
// then \Tokens\, then the espeak-ng voice name.
const char16_t* const SPCAT_VOICES = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";

// ---- COM ----

HRESULT CoInitialize(void*) {
  // Nothing to initialise but the synthesiser, which is best started early.
  espeak::start();
  // S_OK whatever espeak::start reports; CoCreateInstance and SpEnumTokens check the start
  // themselves.
  return S_OK;
}

void CoUninitialize() {}

// Asking for at least one byte means a null result only ever signals a failed allocation.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* p) { std::free(p); }

// *out is emptied first, so every failure leaves it empty. A factory that yields no voice gives
// E_FAIL, and a synthesiser that fails to start gives SPERR_UNINITIALIZED.
HRESULT CoCreateInstance(CLSID clsid, void*, DWORD, std::shared_ptr<ISpVoice>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (clsid != CLSID::SpVoice) return E_NOINTERFACE;
  if (voiceFactory()) {
    *out = voiceFactory()();
    return *out ? S_OK : E_FAIL;
  }
  if (espeak::start() == 0) return SPERR_UNINITIALIZED;
  *out = makeEspeakVoice();
  return S_OK;
}

void setVoiceFactoryForTesting(std::function<std::shared_ptr<ISpVoice>()> factory) {
  voiceFactory() = std::move(factory);
}

// ---- Formats ----

namespace {

// A copy of the format, allocated with CoTaskMemAlloc.
HRESULT copyFormat(const GUID& id, const WAVEFORMATEX& from, GUID* formatId, WAVEFORMATEX** format) {
  // The caller frees *format with CoTaskMemFree. On failure neither output is touched.
  if (!formatId || !format) return E_POINTER;
  auto* wfx = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (!wfx) return E_OUTOFMEMORY;
  *wfx = from;
  *formatId = id;
  *format = wfx;
  return S_OK;
}

}  // namespace

// Both outputs are cleared before anything can fail. Only the six 16-bit mono formats are known;
// for example, SPSF_22kHz16BitMono gives 22050 samples and 44100 bytes per second.
HRESULT SpConvertStreamFormatEnum(SPSTREAMFORMAT format, GUID* formatId, WAVEFORMATEX** waveFormat) {
  if (!formatId || !waveFormat) return E_POINTER;
  *waveFormat = nullptr;
  *formatId = GUID_NULL;
  std::uint32_t rate = 0;
  switch (format) {
    case SPSF_8kHz16BitMono: rate = 8000; break;
    case SPSF_11kHz16BitMono: rate = 11025; break;
    case SPSF_16kHz16BitMono: rate = 16000; break;
    case SPSF_22kHz16BitMono: rate = 22050; break;
    case SPSF_44kHz16BitMono: rate = 44100; break;
    case SPSF_48kHz16BitMono: rate = 48000; break;
    default: return E_INVALIDARG;
  }
  WAVEFORMATEX wfx;
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 1;
  wfx.nSamplesPerSec = rate;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 2;
  wfx.nAvgBytesPerSec = rate * 2;
  return copyFormat(SPDFID_WaveFormatEx, wfx, formatId, waveFormat);
}

// ---- Tokens ----

ISpObjectToken::ISpObjectToken(std::u16string id, std::map<std::u16string, std::u16string> attributes,
                               std::string engineVoice, std::vector<std::pair<int, std::string>> languages)
    : id_(std::move(id)), engineVoice_(std::move(engineVoice)), languages_(std::move(languages)) {
  // Names are lowered so that GetAttribute ignores case. When two names differ only in case,
  // emplace keeps the one that sorts first in the map.
  for (auto& a : attributes) attributes_.emplace(lower16(a.first), a.second);
}

HRESULT ISpObjectToken::GetId(std::u16string* id) const {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

// A missing attribute gives SPERR_NOT_FOUND and leaves *value as it was.
HRESULT ISpObjectToken::GetAttribute(const char16_t* name, std::u16string* value) const {
  if (!name || !value) return E_POINTER;
  const auto it = attributes_.find(lower16(name));
  if (it == attributes_.end()) return SPERR_NOT_FOUND;
  *value = it->second;
  return S_OK;
}

IEnumSpObjectTokens::IEnumSpObjectTokens(std::vector<std::shared_ptr<ISpObjectToken>> tokens)
    : tokens_(std::move(tokens)) {}

// next_ keeps its place between calls. Slots beyond those filled are emptied. Example: with 3
// tokens, Next(2) gives S_OK, and the next Next(2) fills one slot, empties the other and gives
// S_FALSE.
HRESULT IEnumSpObjectTokens::Next(ULONG count, std::shared_ptr<ISpObjectToken>* tokens, ULONG* fetched) {
  if (!tokens && count > 0) return E_POINTER;
  ULONG n = 0;
  while (n < count && next_ < tokens_.size()) tokens[n++] = tokens_[next_++];
  for (ULONG k = n; k < count; ++k) tokens[k].reset();
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

// Counts every token, wherever the Next cursor stands.
HRESULT IEnumSpObjectTokens::GetCount(ULONG* count) const {
  if (!count) return E_POINTER;
  *count = static_cast<ULONG>(tokens_.size());
  return S_OK;
}

namespace {

struct LanguageName {
  std::uint16_t id;
  const char* language;
};

// Language ids (primary language in the low 10 bits, sub-language above) and
// the espeak-ng languages that speak them. Primary ids alone stand for the
// language as a whole.
const LanguageName kLanguages[] = {
    {0x0409, "en-us"}, {0x0809, "en-gb"}, {0x2409, "en-029"}, {0x0009, "en"},
    {0x0410, "it"},    {0x0010, "it"},    {0x0407, "de"},     {0x0007, "de"},
    {0x040C, "fr"},    {0x080C, "fr-be"}, {0x100C, "fr-ch"},  {0x000C, "fr"},
    {0x0C0A, "es"},    {0x040A, "es"},    {0x080A, "es-419"}, {0x000A, "es"},
    {0x0416, "pt-br"}, {0x0816, "pt"},    {0x0016, "pt"},     {0x0413, "nl"},
    {0x0013, "nl"},    {0x0419, "ru"},    {0x0019, "ru"},     {0x0411, "ja"},
    {0x0011, "ja"},    {0x0412, "ko"},    {0x0012, "ko"},     {0x0804, "cmn"},
    {0x0004, "cmn"},   {0x041D, "sv"},    {0x001D, "sv"},     {0x0406, "da"},
    {0x0006, "da"},    {0x0414, "nb"},    {0x0014, "nb"},     {0x040B, "fi"},
    {0x000B, "fi"},    {0x0415, "pl"},    {0x0015, "pl"},     {0x0405, "cs"},
    {0x0005, "cs"},    {0x040E, "hu"},    {0x000E, "hu"},     {0x0408, "el"},
    {0x0008, "el"},    {0x041F, "tr"},    {0x001F, "tr"},     {0x0401, "ar"},
    {0x0001, "ar"},    {0x040D, "he"},    {0x000D, "he"},     {0x0439, "hi"},
    {0x0039, "hi"},    {0x0418, "ro"},    {0x0018, "ro"},     {0x041A, "hr"},
    {0x001A, "hr"},    {0x041B, "sk"},    {0x001B, "sk"},     {0x0424, "sl"},
    {0x0024, "sl"},    {0x0402, "bg"},    {0x0002, "bg"},     {0x0422, "uk"},
    {0x0022, "uk"},    {0x0403, "ca"},    {0x0003, "ca"},
};

// The espeak-ng language speaks `wanted` (itself, or a dialect of it).
bool speaks(const std::string& language, const std::string& wanted) {
  // Only `language` is lowered; `wanted` comes from the table, which is already lower case.
  // "en-us" speaks "en", but "eng" does not, because the character after the prefix must be '-'.
  const std::string l = lowerAscii(language);
  return l == wanted || (l.size() > wanted.size() && l.compare(0, wanted.size(), wanted) == 0 &&
                         l[wanted.size()] == '-');
}

// The language ids a token states as its Language attribute ("409;9").
std::u16string languageIdsOf(const std::vector<std::pair<int, std::string>>& languages) {
  // Exact, case-insensitive name matches only, in table order, as lower-case hex without leading
  // zeros. A voice speaking "es" gets "c0a;40a;a", since three table entries name "es".
  std::string out;
  for (const LanguageName& l : kLanguages) {
    bool has = false;
    for (const auto& lang : languages) has = has || lowerAscii(lang.second) == l.language;
    if (!has) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", l.id);
    if (!out.empty()) out += ";";
    out += hex;
  }
  return utf8ToUtf16(out);
}

std::u16string ageOf(int years) {
  // An age of 0 counts as Adult, like ages 20 to 64.
  if (years == 0) return u"Adult";
  if (years < 13) return u"Child";
  if (years < 20) return u"Teen";
  if (years < 65) return u"Adult";
  return u"Senior";
}

std::u16string genderOf(int gender) {
  // Any number other than 1 or 2 gives Neutral.
  return gender == 2 ? u"Female" : gender == 1 ? u"Male" : u"Neutral";
}

// Every voice token: each language voice, then the same voice with a female variant.
std::vector<std::shared_ptr<ISpObjectToken>> readVoiceTokens() {
  const std::vector<espeak::VoiceInfo> voices = espeak::listVoices();
  std::string female;
  std::string femaleName;
  // The female variant is the first with gender 2, unless one whose file is "f2" exists, which
  // then wins. The file is the identifier without its first three characters, the form that
  // follows '+'.
  for (const espeak::VoiceInfo& v : espeak::listVariants()) {
    if (v.gender != 2) continue;
    const std::string file = v.identifier.substr(3);
    if (female.empty() || file == "f2") {
      female = file;
      femaleName = v.name;
    }
  }
  std::vector<std::shared_ptr<ISpObjectToken>> tokens;
  for (const espeak::VoiceInfo& v : voices) {
    // Builds one token whose id ends in `voice`. The female twin keeps the base voice's age and
    // languages, but its gender attribute is Female.
    const auto add = [&](const std::string& voice, const std::string& name, int gender) {
      std::map<std::u16string, std::u16string> attrs{
          {u"Name", utf8ToUtf16(name)},
          {u"Gender", genderOf(gender)},
          {u"Age", ageOf(v.age)},
          {u"Language", languageIdsOf(v.languages)},
          {u"Vendor", u"eSpeak NG"},
      };
      tokens.push_back(std::make_shared<ISpObjectToken>(std::u16string(SPCAT_VOICES) + u"\\Tokens\\" +
                                                            utf8ToUtf16(voice),
                                                        std::move(attrs), voice, v.languages));
    };
    add(v.identifier, v.name, v.gender);
    // Voices that are already female get no twin.
    if (!female.empty() && v.gender != 2) add(v.identifier + "+" + female, v.name + "+" + femaleName, 2);
  }
  return tokens;
}

// The installed voices do not change while the program runs: they are read
// once (each reading scans espeak-ng's voice folders), on the first search
// after the synthesiser started. Tokens are never changed once made.
const std::vector<std::shared_ptr<ISpObjectToken>>& allVoiceTokens() {
  // The static is built once, on the first call, and C++ makes that first build happen once even
  // when threads race.
  static const std::vector<std::shared_ptr<ISpObjectToken>> tokens = readVoiceTokens();
  return tokens;
}

// hasValue separates "Age" (only the attribute must exist) from "Age=" (its value must be empty).
struct Attribute {
  std::u16string name;   // lower case
  std::u16string value;  // empty: the attribute must exist
  bool hasValue = false;
};

// Appends to `out` without clearing it. Parts are split at ';' and trimmed, and empty parts are
// skipped. "Gender=Female; Age" gives gender with the value Female, then age with no value. A part
// with an empty name, such as "=x", fails the whole parse.
bool parseAttributes(const std::u16string& text, std::vector<Attribute>& out) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u';', start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string part = trim16(text.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    Attribute a;
    const std::size_t eq = part.find(u'=');
    a.name = lower16(trim16(part.substr(0, eq)));
    if (a.name.empty()) return false;
    if (eq != std::u16string::npos) {
      a.value = trim16(part.substr(eq + 1));
      a.hasValue = true;
    }
    out.push_back(std::move(a));
  }
  return true;
}

// How well the token serves a Language request: 0 when it does not speak the
// language, higher for the voices more at home in it.
int languageScore(const ISpObjectToken& token, const std::u16string& value) {
  // The value is read as hex, such as "409". Text that is empty, has anything after the digits, or
  // exceeds 0xFFFF scores 0.
  const std::string hex = utf16ToUtf8(value);
  char* end = nullptr;
  const unsigned long id = std::strtoul(hex.c_str(), &end, 16);
  if (hex.empty() || *end != '\0' || id > 0xFFFF) return 0;
  const std::string wanted = espeakLanguageOf(static_cast<std::uint16_t>(id));
  if (wanted.empty()) return 0;
  int best = 0;
  for (const auto& lang : token.languages())
    if (speaks(lang.second, wanted)) best = std::max(best, 256 - std::min(lang.first, 255));
  return best;
}

// 0 when the token lacks the attribute, else a positive score.
int matches(const ISpObjectToken& token, const Attribute& a) {
  // A Language request with a value is scored against the voice's espeak-ng languages, not
  // compared as text. Any other value is compared regardless of case.
  if (a.name == u"language" && a.hasValue) return languageScore(token, a.value);
  std::u16string value;
  if (failed(token.GetAttribute(a.name.c_str(), &value))) return 0;
  if (!a.hasValue) return 1;
  return lower16(value) == lower16(a.value) ? 1 : 0;
}

}  // namespace

// An exact match comes first, then the primary id alone: 0x0C09 is not in the table, but its low
// 10 bits are 0x0009, which gives "en". An empty result means neither matched.
std::string espeakLanguageOf(std::uint16_t languageId) {
  for (const LanguageName& l : kLanguages)
    if (l.id == languageId) return l.language;
  const std::uint16_t primary = languageId & 0x3FF;
  for (const LanguageName& l : kLanguages)
    if (l.id == primary) return l.language;
  return std::string();
}

// *tokens is emptied first. Null attribute strings mean no conditions, and a synthesiser that
// fails to start gives SPERR_NOT_FOUND.
HRESULT SpEnumTokens(const char16_t* category, const char16_t* requiredAttributes,
                     const char16_t* optionalAttributes, std::shared_ptr<IEnumSpObjectTokens>* tokens) {
  if (!tokens || !category) return E_POINTER;
  tokens->reset();
  if (lower16(category) != lower16(SPCAT_VOICES)) return SPERR_NOT_FOUND;
  std::vector<Attribute> required, optional;
  if (!parseAttributes(text16(requiredAttributes), required) ||
      !parseAttributes(text16(optionalAttributes), optional))
    return E_INVALIDARG;
  if (espeak::start() == 0) return SPERR_NOT_FOUND;

  struct Ranked {
    std::shared_ptr<ISpObjectToken> token;
    int optionalMatches;
    int languageFit;
    std::size_t order;
  };
  std::vector<Ranked> ranked;
  const std::vector<std::shared_ptr<ISpObjectToken>>& all = allVoiceTokens();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const ISpObjectToken& t = *all[i];
    bool ok = true;
    int fit = 0;
    // Every required attribute must match. The best Language score from either list is kept as
    // fit.
    for (const Attribute& a : required) {
      const int m = matches(t, a);
      ok = ok && m > 0;
      if (a.name == u"language") fit = std::max(fit, m);
    }
    if (!ok) continue;
    int optionalMatches = 0;
    for (const Attribute& a : optional) {
      const int m = matches(t, a);
      if (m > 0) ++optionalMatches;
      if (a.name == u"language") fit = std::max(fit, m);
    }
    ranked.push_back({all[i], optionalMatches, fit, i});
  }
  // More optional matches rank first, then a better language fit; the stable sort keeps
  // readVoiceTokens order among ties.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.optionalMatches != b.optionalMatches) return a.optionalMatches > b.optionalMatches;
    return a.languageFit > b.languageFit;
  });
  std::vector<std::shared_ptr<ISpObjectToken>> out;
  for (Ranked& r : ranked) out.push_back(std::move(r.token));
  *tokens = std::make_shared<IEnumSpObjectTokens>(std::move(out));
  return S_OK;
}

// ---- Streams ----

bool supportedFormat(const WAVEFORMATEX* f) {
  // Any positive rate is accepted, as long as the samples are 16-bit mono PCM.
  return f && f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels == 1 && f->wBitsPerSample == 16 &&
         f->nSamplesPerSec > 0;
}

namespace {

// A WAVE file being written. Writes may come from the voice's thread.
class FileStream : public ISpStream {
 public:
  FileStream(const WAVEFORMATEX& format) : format_(format) {}

  // Failing to open gives STG_E_CANTCREATE, whatever the reason.
  HRESULT open(const std::string& path) {
    return writer_.open(path, format_.nSamplesPerSec, format_.nChannels, format_.wBitsPerSample)
               ? S_OK
               : STG_E_CANTCREATE;
  }

  // The mutex orders writes from the voice's thread against Commit and Close. After Close this
  // gives STG_E_REVERTED; after one failed write, each later call returns the same error without
  // writing.
  HRESULT Write(const void* data, ULONG bytes, ULONG* written) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (written) *written = 0;
    if (!writer_.isOpen()) return STG_E_REVERTED;
    if (writer_.failed()) return error_;
    const std::uint64_t before = writer_.dataBytes();
    if (!writer_.write(data, bytes)) {
      // Writing past the writer's size limit gives STG_E_MEDIUMFULL, and any other failure gives
      // STG_E_WRITEFAULT.
      error_ = bytes > platform::WaveFileWriter::kMaxDataBytes - before ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
      return error_;
    }
    if (written) *written = bytes;
    return S_OK;
  }

  HRESULT Commit() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return writer_.failed() ? error_ : S_OK;
  }

  HRESULT SetBaseStream(const std::shared_ptr<IStream>&, const GUID&, const WAVEFORMATEX*) override {
    return E_NOTIMPL;  // a file stream is a base stream itself
  }

  HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) override {
    return copyFormat(SPDFID_WaveFormatEx, format_, formatId, format);
  }

  // A second Close returns the first one's result. The failure state is read before closing so
  // that an earlier write error is reported in preference to a fault in the close itself.
  HRESULT Close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writer_.isOpen()) return closeResult_;
    const bool wasFailed = writer_.failed();
    const bool ok = writer_.close();
    closeResult_ = ok ? S_OK : (wasFailed ? error_ : STG_E_WRITEFAULT);
    return closeResult_;
  }

 private:
  std::mutex mutex_;
  WAVEFORMATEX format_;
  platform::WaveFileWriter writer_;
  // The error of the first failed write, returned from then on.
  HRESULT error_ = STG_E_WRITEFAULT;
  HRESULT closeResult_ = S_OK;
};

// A stream over a base stream in a given format.
class SpStream : public ISpStream {
 public:
  HRESULT Write(const void* data, ULONG bytes, ULONG* written) override {
    // The base is copied under the lock and written to outside it, so a Close on another thread
    // cannot free the base during the write.
    std::shared_ptr<IStream> base = currentBase();
    if (!base) {
      if (written) *written = 0;
      return STG_E_REVERTED;
    }
    return base->Write(data, bytes, written);
  }

  // With no base there is nothing to commit, so S_OK.
  HRESULT Commit() override {
    std::shared_ptr<IStream> base = currentBase();
    return base ? base->Commit() : S_OK;
  }

  // The arguments are checked before the lock is taken. Close empties base_, so after a Close a
  // new base can be set.
  HRESULT SetBaseStream(const std::shared_ptr<IStream>& base, const GUID& formatId,
                        const WAVEFORMATEX* format) override {
    if (!base || !format) return E_POINTER;
    if (formatId != SPDFID_WaveFormatEx || !supportedFormat(format)) return SPERR_UNSUPPORTED_FORMAT;
    std::lock_guard<std::mutex> lock(mutex_);
    if (base_) return E_FAIL;  // set once
    base_ = base;
    format_ = *format;
    return S_OK;
  }

  // Gives SPERR_UNINITIALIZED before a base is set and after Close.
  HRESULT GetFormat(GUID* formatId, WAVEFORMATEX** format) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!base_) return SPERR_UNINITIALIZED;
    return copyFormat(SPDFID_WaveFormatEx, format_, formatId, format);
  }

  // The base is taken out under the lock but committed outside it; a second Close finds no base
  // and returns S_OK.
  HRESULT Close() override {
    std::shared_ptr<IStream> base;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      base.swap(base_);
    }
    // What was written through this stream reached its base, or the error
    // that stopped it is reported here too.
    return base ? base->Commit() : S_OK;
  }

 private:
  std::shared_ptr<IStream> currentBase() {
    std::lock_guard<std::mutex> lock(mutex_);
    return base_;
  }
  std::mutex mutex_;
  std::shared_ptr<IStream> base_;
  WAVEFORMATEX format_;
};

}  // namespace

// The stream starts without a base; Write gives STG_E_REVERTED until SetBaseStream is called.
HRESULT CoCreateInstance(CLSID clsid, void*, DWORD, std::shared_ptr<ISpStream>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (clsid != CLSID::SpStream) return E_NOINTERFACE;
  *out = std::make_shared<SpStream>();
  return S_OK;
}

// Only the two create modes are supported, and the size hint is ignored. *stream stays empty on
// any failure.
HRESULT SPBindToFile(const char16_t* fileName, SPFILEMODE mode, std::shared_ptr<ISpStream>* stream,
                     const GUID* formatId, const WAVEFORMATEX* format, ULONGLONG) {
  if (!stream || !fileName) return E_POINTER;
  stream->reset();
  if (mode != SPFM_CREATE_ALWAYS && mode != SPFM_CREATE) return E_NOTIMPL;
  if (!formatId || *formatId != SPDFID_WaveFormatEx || !supportedFormat(format)) return SPERR_UNSUPPORTED_FORMAT;
  const std::string path = utf16ToUtf8(fileName);
  if (path.empty()) return E_INVALIDARG;
  // Whether anything stands at the name, by what the file system says of it:
  // opening it would wait for ever on a named pipe without a writer.
  struct stat standing;
  // lstat looks at the name itself, so a symbolic link counts as standing there even when its
  // target does not exist.
  if (mode == SPFM_CREATE && ::lstat(path.c_str(), &standing) == 0) return STG_E_CANTCREATE;
  auto file = std::make_shared<FileStream>(*format);
  const HRESULT hr = file->open(path);
  if (failed(hr)) return hr;
  *stream = file;
  return S_OK;
}

// ---- Events ----

void SpClearEvent(SPEVENT* event) {
  // Frees lParam only for string and pointer parameters, then resets the whole event, so a second
  // clear frees nothing twice.
  if (!event) return;
  if (event->elParamType == SPET_LPARAM_IS_STRING || event->elParamType == SPET_LPARAM_IS_POINTER)
    CoTaskMemFree(reinterpret_cast<void*>(event->lParam));
  *event = SPEVENT{};
}

// The inverse of makeVisemeEvent's packing: length 120 and next viseme 3 give wParam 7,864,323,
// whose upper bits are 120 again.
std::uint32_t visemeLengthMs(const SPEVENT& e) { return static_cast<std::uint32_t>(e.wParam >> 16); }

std::uint16_t visemeOf(const SPEVENT& e) { return static_cast<std::uint16_t>(e.lParam & 0xFFFF); }

SPEVENT makeVisemeEvent(std::uint16_t viseme, std::uint32_t lengthMs, std::uint16_t nextViseme,
                        ULONGLONG audioOffset) {
  SPEVENT e;
  e.eEventId = SPEI_VISEME;
  e.elParamType = SPET_LPARAM_IS_UNDEFINED;
  e.ullAudioStreamOffset = audioOffset;
  // The length goes above bit 16 and the next viseme in the low 16 bits.
  e.wParam = (static_cast<WPARAM>(lengthMs) << 16) | nextViseme;
  e.lParam = viseme;
  return e;
}

SPEVENT makeBookmarkEvent(const std::u16string& name, ULONGLONG audioOffset) {
  SPEVENT e;
  e.eEventId = SPEI_TTS_BOOKMARK;
  e.ullAudioStreamOffset = audioOffset;
  // Copies the terminator too. SpClearEvent frees the copy, and the name is attached only when the
  // allocation succeeds.
  auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(char16_t)));
  if (copy) {
    std::memcpy(copy, name.c_str(), (name.size() + 1) * sizeof(char16_t));
    e.elParamType = SPET_LPARAM_IS_STRING;
    e.lParam = reinterpret_cast<LPARAM>(copy);
  }
  return e;
}

std::u16string bookmarkName(const SPEVENT& e) {
  // Gives an empty name for any other event, and for a bookmark that has no string attached.
  if (e.eEventId != SPEI_TTS_BOOKMARK || e.elParamType != SPET_LPARAM_IS_STRING || e.lParam == 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(e.lParam));
}

SPEVENT makeEndInputEvent(ULONGLONG audioOffset) {
  SPEVENT e;
  e.eEventId = SPEI_END_INPUT_STREAM;
  e.ullAudioStreamOffset = audioOffset;
  return e;
}

// queuedInterest starts with every bit set, so all events are queued until setInterest narrows it.
// signalled marks new events since the last wait.
struct SpEventQueue::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<SPEVENT> events;
  ULONGLONG queuedInterest = ~0ull;
  bool notify = false;
  bool signalled = false;
};

SpEventQueue::SpEventQueue() : state_(new State) {}

// Frees the string parameters of events still queued.
SpEventQueue::~SpEventQueue() { clear(); }

// Only the second mask filters events; the first is ignored.
void SpEventQueue::setInterest(ULONGLONG, ULONGLONG queuedInterest) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->queuedInterest = queuedInterest;
}

void SpEventQueue::enableNotify() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->notify = true;
}

// Goes through pushAll so that a single event is filtered the same way as a batch.
void SpEventQueue::push(SPEVENT event) {
  std::vector<SPEVENT> one{event};
  pushAll(one);
}

// Event id 5 needs bit 32 of the mask. Ids of 64 and above have no bit, so they are always
// dropped. Dropped events are cleared so their strings are freed. Kept events now belong to the
// queue, which is why `events` is emptied afterwards. Waiters are woken after the lock is
// released.
void SpEventQueue::pushAll(std::vector<SPEVENT>& events) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (SPEVENT& event : events) {
      const unsigned id = static_cast<unsigned>(event.eEventId);
      const ULONGLONG bit = id < 64 ? (1ull << id) : 0;
      if (!(state_->queuedInterest & bit)) {
        SpClearEvent(&event);
        continue;
      }
      state_->events.push_back(event);
      queued = true;
    }
    if (queued) state_->signalled = true;
  }
  events.clear();
  if (queued) state_->changed.notify_all();
}

// Gives SPERR_UNINITIALIZED until enableNotify is called, and S_FALSE on timeout. Events pushed
// before the wait began still count. A successful wait resets the signal, so the next wait waits
// for newer events even if some are still queued.
HRESULT SpEventQueue::wait(DWORD milliseconds) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (!state_->notify) return SPERR_UNINITIALIZED;
  const bool got = state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                            [this] { return state_->signalled; });
  if (!got) return S_FALSE;
  state_->signalled = false;
  return S_OK;
}

// Hands events out oldest first. The caller then owns them and frees each with SpClearEvent.
// S_FALSE means fewer than count were available.
HRESULT SpEventQueue::get(ULONG count, SPEVENT* events, ULONG* fetched) {
  if (!events && count > 0) return E_POINTER;
  std::lock_guard<std::mutex> lock(state_->mutex);
  ULONG n = 0;
  while (n < count && !state_->events.empty()) {
    events[n++] = state_->events.front();
    state_->events.pop_front();
  }
  if (fetched) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

// Also resets the signal, so a wait after clear waits for new events.
void SpEventQueue::clear() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (SPEVENT& e : state_->events) SpClearEvent(&e);
  state_->events.clear();
  state_->signalled = false;
}

}  // namespace sapi
}  // namespace platform
