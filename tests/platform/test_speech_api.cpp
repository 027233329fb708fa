// The speech-API layer over espeak-ng: markup, voice tokens, WAVE output, and
// real synthesis with its viseme and bookmark events.

#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Espeak.h"
#include "platform/Resampler.h"
#include "platform/SpeechApi.h"
#include "platform/SpeechMarkup.h"
#include "platform/Utf.h"
#include "platform/WaveFileWriter.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"

using namespace platform::sapi;
using Kind = MarkupItem::Kind;

namespace {

std::uint32_t u32At(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
std::uint16_t u16At(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

struct Spoken {
  HRESULT speak = E_FAIL;
  HRESULT closeFile = E_FAIL;
  HRESULT last = E_FAIL;
  std::vector<std::pair<std::uint16_t, std::uint32_t>> visemes;  // viseme, length
  std::vector<std::pair<std::string, std::uint32_t>> bookmarks;  // name, ms of visemes before it
  std::vector<int> visemeBefore, visemeAfter;  // per bookmark: the viseme of the viseme event before, after (-1: none)
  bool ended = false;
  bool endWasLast = false;
  std::uint64_t visemeMs = 0;
};

// The speech engine's chain of calls: voice, format, token, file, stream, speak, events.
Spoken speakToFile(const std::u16string& text, const std::string& wav, const char16_t* required = u"Language=409") {
  Spoken s;
  std::shared_ptr<ISpVoice> voice;
  EXPECT_EQ(CoCreateInstance(CLSID::SpVoice, nullptr, CLSCTX_ALL, &voice), S_OK);
  const ULONGLONG interest = SPFEI(SPEI_END_INPUT_STREAM) | SPFEI(SPEI_TTS_BOOKMARK) | SPFEI(SPEI_VISEME);
  voice->SetNotifyWin32Event();
  voice->SetInterest(interest, interest);
  GUID id;
  WAVEFORMATEX* wfx = nullptr;
  EXPECT_EQ(SpConvertStreamFormatEnum(SPSF_44kHz16BitMono, &id, &wfx), S_OK);
  std::shared_ptr<IEnumSpObjectTokens> tokens;
  EXPECT_EQ(SpEnumTokens(SPCAT_VOICES, required, nullptr, &tokens), S_OK);
  std::shared_ptr<ISpObjectToken> token;
  tokens->Next(1, &token, nullptr);
  EXPECT_EQ(voice->SetVoice(token), S_OK);
  std::shared_ptr<ISpStream> file, stream;
  EXPECT_EQ(SPBindToFile(platform::utf8ToUtf16(wav).c_str(), SPFM_CREATE_ALWAYS, &file, &id, wfx, ~0ull), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID::SpStream, nullptr, CLSCTX_ALL, &stream), S_OK);
  EXPECT_EQ(stream->SetBaseStream(file, id, wfx), S_OK);
  EXPECT_EQ(voice->SetOutput(stream, false), S_OK);
  s.speak = voice->Speak(text.c_str(), SPF_ASYNC | SPF_IS_XML, nullptr);
  while (succeeded(s.speak) && !s.ended) {
    if (voice->WaitForNotifyEvent(20000) != S_OK) break;
    SPEVENT e;
    ULONG got = 0;
    while (succeeded(voice->GetEvents(1, &e, &got)) && got == 1) {
      EXPECT_FALSE(s.ended) << "an event after the end of the input";
      if (e.eEventId == SPEI_END_INPUT_STREAM) s.ended = true;
      if (e.eEventId == SPEI_VISEME) {
        for (std::size_t k = s.visemeAfter.size(); k < s.bookmarks.size(); ++k) s.visemeAfter.push_back(visemeOf(e));
        s.visemes.emplace_back(visemeOf(e), visemeLengthMs(e));
        s.visemeMs += visemeLengthMs(e);
      }
      if (e.eEventId == SPEI_TTS_BOOKMARK) {
        s.bookmarks.emplace_back(platform::utf16ToUtf8(bookmarkName(e)), static_cast<std::uint32_t>(s.visemeMs));
        s.visemeBefore.push_back(s.visemes.empty() ? -1 : s.visemes.back().first);
      }
      SpClearEvent(&e);
    }
  }
  s.visemeAfter.resize(s.bookmarks.size(), -1);
  SPVOICESTATUS status;
  voice->GetStatus(&status);
  s.last = status.hrLastResult;
  stream->Close();
  s.closeFile = file->Close();
  CoTaskMemFree(wfx);
  return s;
}

struct WaveInfo {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0, bits = 0;
  std::uint32_t dataBytes = 0;
  std::string samples;
  double ms() const { return rate ? dataBytes / 2.0 * 1000.0 / rate : 0.0; }
};

WaveInfo readWave(const std::string& path) {
  const std::string f = testsupport::readFile(path);
  WaveInfo w;
  if (f.size() < 44 || f.compare(0, 4, "RIFF") != 0 || f.compare(8, 8, "WAVEfmt ") != 0) return w;
  EXPECT_EQ(u32At(f, 4), f.size() - 8);
  w.channels = u16At(f, 22);
  w.rate = u32At(f, 24);
  w.bits = u16At(f, 34);
  w.dataBytes = u32At(f, 40);
  EXPECT_EQ(w.dataBytes, f.size() - 44);
  w.samples = f.substr(44);
  return w;
}

// The loudness (RMS) of a 16-bit mono 44.1 kHz recording between two times.
double loudness(const WaveInfo& w, double fromMs, double toMs) {
  const std::size_t n = w.samples.size() / 2;
  const std::size_t a = static_cast<std::size_t>(std::max(0.0, fromMs) * 44.1);
  const std::size_t b = std::min(n, static_cast<std::size_t>(std::max(0.0, toMs) * 44.1));
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) {
    const double v = static_cast<std::int16_t>(u16At(w.samples, 2 * i));
    sum += v * v;
  }
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

class SpeechApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override {
    setVoiceFactoryForTesting({});
    CoUninitialize();
  }
  testsupport::TempDir dir;
};

}  // namespace

TEST(SpeechMarkup, TextBookmarksSilencesAndEntities) {
  const auto items = parseSpeechMarkup(
      "Fish &amp; chips <BOOKMARK MARK=\"s1&quot;m1\"/>  <silence msec=\"300\"/> caf\xC3\xA9 &#233;&#x263A; "
      "<emph>a</emph> 1 < 2 &bogus; <Silence MSEC='1e12'/><silence msec=\"-5\"/><bookmark/><!-- c -->",
      true);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].kind, Kind::Text);
  EXPECT_EQ(items[0].text, "Fish & chips ");
  EXPECT_EQ(items[1].kind, Kind::Bookmark);
  EXPECT_EQ(items[1].text, "s1\"m1");
  EXPECT_EQ(items[2].text, "  ");
  EXPECT_EQ(items[3].kind, Kind::Silence);
  EXPECT_EQ(items[3].silenceMs, 300u);
  EXPECT_EQ(items[4].text, " caf\xC3\xA9 \xC3\xA9\xE2\x98\xBA a 1 < 2 &bogus; ");
  EXPECT_EQ(items[5].silenceMs, 0xFFFFFFFFu);  // held to 32 bits
  EXPECT_EQ(items[6].silenceMs, 0u);
  EXPECT_EQ(items[7].kind, Kind::Bookmark);  // <bookmark/> without a name
  EXPECT_EQ(items[7].text, "");

  const auto plain = parseSpeechMarkup("a <silence msec=\"1\"/> &amp;", false);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].text, "a <silence msec=\"1\"/> &amp;");
}

TEST(Resampler, DoublesBetweenSamplesAndKeepsCountsExactInChunks) {
  std::vector<std::int16_t> in;
  for (int i = 0; i < 1001; ++i) in.push_back(static_cast<std::int16_t>(i * 30 - 15000));
  const auto run = [&](std::uint32_t from, std::uint32_t to, std::size_t chunk) {
    platform::Resampler r(from, to);
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i < in.size(); i += chunk) r.push(in.data() + i, std::min(chunk, in.size() - i), out);
    r.flush(out);
    return out;
  };
  const std::vector<std::int16_t> twice = run(22050, 44100, 7);
  ASSERT_EQ(twice.size(), 2002u);
  for (std::size_t k = 0; k + 1 < in.size(); ++k) {
    EXPECT_EQ(twice[2 * k], in[k]);
    EXPECT_EQ(twice[2 * k + 1], in[k] + 15);
  }
  EXPECT_EQ(twice.back(), in.back());  // the end holds the last sample
  EXPECT_EQ(run(22050, 22050, 64), in);
  EXPECT_EQ(run(22050, 16000, 1000).size(), 1001u * 16000u / 22050u);
  EXPECT_EQ(run(22050, 16000, 3), run(22050, 16000, 1000));
  EXPECT_EQ(platform::Resampler::map(6546, 22050, 44100), 13092u);
  EXPECT_EQ(platform::Resampler::map(~0ull >> 8, 22050, 44100), (~0ull >> 8) * 2);
}

TEST(SpeechVisemes, EspeakPhonemesMapOntoTheTwentyTwoVisemes) {
  const std::pair<const char*, int> cases[] = {
      {"_", 0},  {"_:", 0}, {"", 0},    {"a", 1},   {"@", 1},   {"A:", 2},  {"O:", 3}, {"eI", 4},
      {"3:", 5}, {"i:", 6}, {"u:", 7},  {"w", 7},   {"oU", 8},  {"aU", 9},  {"OI", 10}, {"aI", 11},
      {"h", 12}, {"r", 13}, {"l", 14},  {"s", 15},  {"tS", 16}, {"D", 17},  {"f", 18}, {"t", 19},
      {"N", 20}, {"m", 21}, {"*", 13},  {"e~", 4},  {"y:", 6},  {"%", 19},
  };
  for (const auto& c : cases) EXPECT_EQ(visemeForPhoneme(c.first), c.second) << c.first;
}

TEST_F(SpeechApiTest, VoiceTokensByAttributes) {
  std::shared_ptr<IEnumSpObjectTokens> tokens;
  ASSERT_EQ(SpEnumTokens(SPCAT_VOICES, u"Language=409;Gender=Female", u"Age=Adult", &tokens), S_OK);
  ULONG count = 0;
  tokens->GetCount(&count);
  ASSERT_GE(count, 1u);
  std::shared_ptr<ISpObjectToken> best;
  ASSERT_EQ(tokens->Next(1, &best, nullptr), S_OK);
  EXPECT_EQ(best->engineVoice().rfind("gmw/en-US+", 0), 0u) << best->engineVoice();
  std::u16string value;
  EXPECT_EQ(best->GetAttribute(u"gender", &value), S_OK);
  EXPECT_EQ(value, u"Female");
  EXPECT_EQ(best->GetAttribute(u"Language", &value), S_OK);
  EXPECT_EQ(value, u"409;9");  // en-us, and English as a whole
  EXPECT_EQ(best->GetAttribute(u"Colour", &value), SPERR_NOT_FOUND);

  // Optional attributes rank: male first when asked for.
  ASSERT_EQ(SpEnumTokens(SPCAT_VOICES, u"Language=410", u"Gender=Male", &tokens), S_OK);
  ASSERT_EQ(tokens->Next(1, &best, nullptr), S_OK);
  EXPECT_EQ(best->engineVoice(), "roa/it");
  ASSERT_EQ(SpEnumTokens(SPCAT_VOICES, u"Language=410", u"Gender=Female", &tokens), S_OK);
  ASSERT_EQ(tokens->Next(1, &best, nullptr), S_OK);
  EXPECT_EQ(best->engineVoice().rfind("roa/it+", 0), 0u);

  // No match is an empty list, not a failure.
  ASSERT_EQ(SpEnumTokens(SPCAT_VOICES, u"Language=409;Name=Microsoft Mary;Gender=Female", u"Age=Adult", &tokens),
            S_OK);
  ULONG fetched = 7;
  EXPECT_EQ(tokens->Next(1, &best, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(best, nullptr);

  EXPECT_EQ(SpEnumTokens(SPCAT_VOICES, u"=x", nullptr, &tokens), E_INVALIDARG);
  EXPECT_EQ(SpEnumTokens(u"HKEY_LOCAL_MACHINE\\Nowhere", u"", nullptr, &tokens), SPERR_NOT_FOUND);
  EXPECT_EQ(espeakLanguageOf(0x409), "en-us");
  EXPECT_EQ(espeakLanguageOf(0x410), "it");
  EXPECT_EQ(espeakLanguageOf(0xC09), "en");  // by its primary language
  EXPECT_EQ(espeakLanguageOf(0x7F), "");
}

TEST_F(SpeechApiTest, HelloWorldGivesVisemesThatAddUpToTheAudio) {
  const std::string wav = dir.file("hello.wav");
  const Spoken s = speakToFile(u"Hello world", wav);
  EXPECT_EQ(s.speak, S_OK);
  EXPECT_EQ(s.last, S_OK);
  EXPECT_EQ(s.closeFile, S_OK);
  EXPECT_TRUE(s.ended);
  const WaveInfo w = readWave(wav);
  EXPECT_EQ(w.rate, 44100u);
  EXPECT_EQ(w.channels, 1);
  EXPECT_EQ(w.bits, 16);
  EXPECT_GT(w.ms(), 500.0);
  EXPECT_LT(w.ms(), 2000.0);
  ASSERT_GE(s.visemes.size(), 6u);
  EXPECT_NEAR(static_cast<double>(s.visemeMs), w.ms(), 1.0);
  EXPECT_EQ(s.visemes.front().first, 0);  // the lead-in before the first phoneme
  for (const auto& v : s.visemes) {
    EXPECT_GT(v.second, 0u);
    EXPECT_LE(v.first, 21);
  }
  // h-e-l-o w-er-l-d: h, l, ow, w and d are among them.
  std::vector<int> seen(22, 0);
  for (const auto& v : s.visemes) seen[v.first] = 1;
  EXPECT_TRUE(seen[12] && seen[14] && seen[8] && seen[7] && seen[19]);
}

// espeak-ng's own position of a mark, spoken directly.
namespace {
struct MarkProbe : platform::espeak::Sink {
  std::uint64_t markSample = 0;
  bool audio(const std::int16_t*, std::size_t) override { return true; }
  void phoneme(const std::string&, std::uint64_t) override {}
  void mark(const std::string&, std::uint64_t s) override { markSample = s; }
};
}  // namespace

// The text position of a pause counts characters, whatever letters stand
// before it: just after the punctuation that makes it, also when blanks stand
// between that and the word before it.
namespace {
struct PlaceProbe : platform::espeak::Sink {
  std::vector<std::size_t> places;
  bool audio(const std::int16_t*, std::size_t) override { return true; }
  void phoneme(const std::string&, std::uint64_t) override {}
  void mark(const std::string&, std::uint64_t) override {}
  void textAt(std::size_t position, std::uint64_t) override { places.push_back(position); }
};
}  // namespace

TEST(EspeakPlaces, APauseStandsJustAfterItsPunctuation) {
  struct Case {
    std::u32string text;
    std::size_t pause;
  } cases[] = {
      {U"R\u00e9sum\u00e9 caf\u00e9 na\u00efve here. Second one", 23},
      {U"Anna\u2019s and Tom\u2019s here, and there", 22},
      {U"Hello coach        , it is", 20},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const char32_t ch : c.text) platform::appendUtf8(text, ch);
    SCOPED_TRACE(text);
    PlaceProbe probe;
    ASSERT_TRUE(platform::espeak::synthesize("gmw/en-US", text, true, probe));
    EXPECT_NE(std::find(probe.places.begin(), probe.places.end(), c.pause), probe.places.end());
    for (const std::size_t at : probe.places) EXPECT_LE(at, c.text.size());
  }
}

TEST_F(SpeechApiTest, BookmarksKeepTheirNamesAndTimes) {
  const std::string name = "s1 \"m\xC3\xA9\" <&>";
  const std::u16string text = u"Hello <BOOKMARK MARK=\"s1 &quot;m\u00e9&quot; &lt;&amp;&gt;\"/> world";
  const Spoken s = speakToFile(text, dir.file("mark.wav"));
  ASSERT_EQ(s.bookmarks.size(), 1u);
  EXPECT_EQ(s.bookmarks[0].first, name);

  MarkProbe probe;
  ASSERT_TRUE(platform::espeak::synthesize("gmw/en-US+f2", "Hello <mark name=\"x\"/> world", true, probe));
  const double espeakMs = probe.markSample * 1000.0 / platform::espeak::start();
  EXPECT_NEAR(s.bookmarks[0].second, espeakMs, 3.0);
  EXPECT_GT(s.bookmarks[0].second, 150u);
}

// Where a bookmark stands in the text, its time lies: at the first phoneme of
// the sentence after it, at the pause of the punctuation after it, or at the
// end of the audio. (espeak-ng itself reports no mark after a full stop, and
// its timing of one text differs from one synthesis to the next: the times
// are checked within the one synthesis, against its visemes and its audio.)
TEST_F(SpeechApiTest, BookmarksStandWhereTheyAreInTheTextAfterEverySentenceEnd) {
  enum class Anchor { NextSentence, Pause, End };
  const std::string one = " <bookmark mark=\"m0\"/>";
  const std::string two = "<bookmark mark=\"m0\"/><BOOKMARK MARK=\"m1\"/>";
  struct Case {
    const char* before;
    std::string marks;
    const char* after;
    Anchor anchor;
    int count;
  } cases[] = {
      {"Hello coach.", one, " It is time to move.", Anchor::NextSentence, 1},
      {"Hello coach?", one, " It is time to move.", Anchor::NextSentence, 1},
      {"Hello coach!", one, " It is time to move.", Anchor::NextSentence, 1},
      {"Hello coach,", one, " it is time to move.", Anchor::NextSentence, 1},
      {"Hello coach.", two, " It is time to move.", Anchor::NextSentence, 2},
      {"Hello coach", one, ". It is time to move.", Anchor::Pause, 1},
      {"Hello coach. It is time to move.", one, "", Anchor::End, 1},
  };
  for (const Case& c : cases) {
    const std::string marked = c.before + c.marks + c.after;
    SCOPED_TRACE(marked);
    const std::string wav = dir.file("sentences.wav");
    const Spoken s = speakToFile(platform::utf8ToUtf16(marked), wav);
    EXPECT_EQ(s.last, S_OK);
    const WaveInfo w = readWave(wav);
    EXPECT_NEAR(static_cast<double>(s.visemeMs), w.ms(), 1.0);
    ASSERT_EQ(s.bookmarks.size(), static_cast<std::size_t>(c.count));
    for (int m = 0; m < c.count; ++m) {
      EXPECT_EQ(s.bookmarks[m].first, "m" + std::to_string(m));
      // Its time is the viseme lengths before it.
      const double at = s.bookmarks[m].second;
      EXPECT_GT(at, 500.0);  // after "Hello coach"
      // It stands between two visemes (it does not split one), and before the one that starts there.
      switch (c.anchor) {
        case Anchor::NextSentence:
          // The sentence's pause, then "It" (I): quiet before, loud after.
          EXPECT_EQ(s.visemeBefore[m], 0);
          EXPECT_EQ(s.visemeAfter[m], 6);
          EXPECT_LT(loudness(w, at - 150, at - 20) * 10, loudness(w, at, at + 80));
          break;
        case Anchor::Pause:
          // The end of "coach" (tS), then the pause of the full stop.
          EXPECT_EQ(s.visemeBefore[m], 16);
          EXPECT_EQ(s.visemeAfter[m], 0);
          EXPECT_GT(loudness(w, at - 80, at), loudness(w, at + 20, at + 150) * 10);
          break;
        case Anchor::End:
          EXPECT_EQ(s.visemeAfter[m], -1);
          EXPECT_NEAR(at, w.ms(), 1.0);
          break;
      }
    }
  }
}

TEST_F(SpeechApiTest, SilencesAreExactRunsOfZerosAndLongOnesDoNotWrap) {
  const std::string wav = dir.file("quiet.wav");
  const Spoken s = speakToFile(u"<BOOKMARK MARK=\"a\"/><silence msec=\"70000\"/><BOOKMARK MARK=\"b\"/>", wav);
  EXPECT_EQ(s.last, S_OK);
  ASSERT_EQ(s.visemes.size(), 1u);
  EXPECT_EQ(s.visemes[0], std::make_pair(std::uint16_t{0}, std::uint32_t{70000}));
  ASSERT_EQ(s.bookmarks.size(), 2u);
  EXPECT_EQ(s.bookmarks[0], std::make_pair(std::string("a"), 0u));
  EXPECT_EQ(s.bookmarks[1], std::make_pair(std::string("b"), 70000u));
  const WaveInfo w = readWave(wav);
  EXPECT_EQ(w.dataBytes, 70u * 44100u * 2u);
  EXPECT_EQ(w.samples.find_first_not_of('\0'), std::string::npos);

  // Between words: the zeros sit exactly where the silence's viseme is.
  const std::string wav2 = dir.file("gap.wav");
  const Spoken g = speakToFile(u"Yes <silence msec=\"300\"/> no", wav2);
  std::uint64_t at = 0;
  std::uint64_t length = 0;
  for (const auto& v : g.visemes) {
    if (v.first == 0 && v.second >= 300) {
      length = v.second;
      break;
    }
    at += v.second;
  }
  ASSERT_GE(length, 300u);
  const WaveInfo w2 = readWave(wav2);
  EXPECT_NEAR(static_cast<double>(g.visemeMs), w2.ms(), 1.0);
  // The longest run of zero samples inside that viseme's span is the 300 ms silence.
  const std::size_t first = static_cast<std::size_t>(at * 441 / 10) * 2;
  const std::size_t last = std::min(w2.samples.size(), static_cast<std::size_t>((at + length) * 441 / 10) * 2);
  std::size_t run = 0, longest = 0;
  for (std::size_t k = first; k + 1 < last; k += 2) {
    run = (w2.samples[k] == 0 && w2.samples[k + 1] == 0) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_GE(longest, 300u * 441 / 10 - 2);
}

// A Speak makes at most maxSpeakMs() of audio (20 minutes; lowered here):
// silences past it are refused before a sample is written, speech that
// reaches it stops there; either way the status says why when the end is
// reported.
TEST_F(SpeechApiTest, ASpeakPastItsLimitIsRefusedOrStopped) {
  EXPECT_EQ(maxSpeakMs(), 20u * 60u * 1000u);
  EXPECT_EQ(SpSilenceMs(u"a <silence msec=\"600000\"/> b <SILENCE MSEC=\"700000\"/>", SPF_IS_XML), 1300000u);
  EXPECT_EQ(SpSilenceMs(u"<silence msec=\"600000\"/>", SPF_DEFAULT), 0u);

  const Spoken refused = speakToFile(u"Hi <silence msec=\"1200001\"/> there", dir.file("refused.wav"));
  EXPECT_EQ(refused.speak, SPERR_TOO_LONG);
  EXPECT_EQ(refused.last, SPERR_TOO_LONG);
  EXPECT_EQ(readWave(dir.file("refused.wav")).dataBytes, 0u);

  setMaxSpeakMsForTesting(1000);
  const Spoken stopped = speakToFile(u"Hello, I am Ivola, your health coach. It is good to see you again.",
                                     dir.file("stopped.wav"));
  const Spoken pause = speakToFile(u"<silence msec=\"800\"/> Hello there, how are you?", dir.file("pause.wav"));
  setMaxSpeakMsForTesting(0);
  EXPECT_EQ(maxSpeakMs(), kMaxSpeakMs);
  for (const Spoken* s : {&stopped, &pause}) {
    EXPECT_EQ(s->speak, S_OK);
    EXPECT_TRUE(s->ended);
    EXPECT_EQ(s->last, SPERR_TOO_LONG);
  }
  for (const char* wav : {"stopped.wav", "pause.wav"}) {
    EXPECT_GT(readWave(dir.file(wav)).dataBytes, 0u) << wav;
    EXPECT_LE(readWave(dir.file(wav)).dataBytes, 44100u * 2u) << wav;
  }
}

TEST_F(SpeechApiTest, UnicodeTextIsSpokenNotDropped) {
  const Spoken s = speakToFile(u"perch\u00e9 \u00e8 cos\u00ec", dir.file("it.wav"), u"Language=410");
  EXPECT_EQ(s.last, S_OK);
  // Dropped accented letters would leave "perch", "cos": the accented vowels show as visemes 4/6.
  int vowels = 0;
  for (const auto& v : s.visemes) vowels += (v.first == 4 || v.first == 6);
  EXPECT_GE(vowels, 3);
}

TEST_F(SpeechApiTest, OutputFailuresAreReported) {
  GUID id;
  WAVEFORMATEX* wfx = nullptr;
  ASSERT_EQ(SpConvertStreamFormatEnum(SPSF_44kHz16BitMono, &id, &wfx), S_OK);
  std::shared_ptr<ISpStream> file;
  EXPECT_EQ(SPBindToFile(platform::utf8ToUtf16(dir.file("none/x.wav")).c_str(), SPFM_CREATE_ALWAYS, &file, &id,
                         wfx, 0),
            STG_E_CANTCREATE);
  EXPECT_EQ(file, nullptr);
  // A disk that fills up: the write fault is reported, and nothing of the
  // file is left.
  std::vector<char> block(1 << 16, 1);
  {
    testsupport::FileSizeLimit full(100000);
    const std::u16string name = platform::utf8ToUtf16(dir.file("full.wav"));
    ASSERT_EQ(SPBindToFile(name.c_str(), SPFM_CREATE_ALWAYS, &file, &id, wfx, 0), S_OK);
    ULONG written = 0;
    HRESULT hr = S_OK;
    for (int i = 0; i < 4 && succeeded(hr); ++i) hr = file->Write(block.data(), block.size(), &written);
    EXPECT_EQ(hr, STG_E_WRITEFAULT);
    EXPECT_EQ(file->Close(), STG_E_WRITEFAULT);
    EXPECT_EQ(file->Write(block.data(), 2, &written), STG_E_REVERTED);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("full.wav")));
  WAVEFORMATEX stereo = *wfx;
  stereo.nChannels = 2;
  EXPECT_EQ(SPBindToFile(u"x.wav", SPFM_CREATE_ALWAYS, &file, &id, &stereo, 0), SPERR_UNSUPPORTED_FORMAT);
  CoTaskMemFree(wfx);
  EXPECT_EQ(SpConvertStreamFormatEnum(SPSF_NoAssignedFormat, &id, &wfx), E_INVALIDARG);

  // The 4 GiB of a RIFF file, shown with a lower limit.
  platform::WaveFileWriter writer;
  ASSERT_TRUE(writer.open(dir.file("limit.wav"), 44100, 1, 16, 100));
  EXPECT_TRUE(writer.write(block.data(), 100));
  EXPECT_FALSE(writer.write(block.data(), 2));
  EXPECT_TRUE(writer.failed());
  EXPECT_FALSE(writer.close());
  EXPECT_EQ(platform::WaveFileWriter::kMaxDataBytes + 36u + 1u, 0xFFFFFFFFull);
}

// Whatever stands at the name of the wave and is no regular file (a named
// pipe that nobody reads, a device, a folder) is neither waited on nor
// written to, and stays as it was: the file cannot be created. Asked to
// create only a new file, anything standing there is there already.
TEST_F(SpeechApiTest, AWaveIsNotWrittenIntoWhatIsNoRegularFile) {
  GUID id;
  WAVEFORMATEX* wfx = nullptr;
  ASSERT_EQ(SpConvertStreamFormatEnum(SPSF_44kHz16BitMono, &id, &wfx), S_OK);
  const std::vector<testsupport::EndlessFile> endless = testsupport::endlessFiles(dir.path().string(), "w");
  for (const SPFILEMODE mode : {SPFM_CREATE, SPFM_CREATE_ALWAYS}) {
    for (const testsupport::EndlessFile& f : endless) {
      SCOPED_TRACE(f.what + (mode == SPFM_CREATE ? " (create)" : " (create always)"));
      const std::filesystem::file_type type = std::filesystem::symlink_status(f.path).type();
      std::shared_ptr<ISpStream> file;
      HRESULT hr = S_OK;
      ASSERT_TRUE(testsupport::returnsInTime(
          [&] { hr = SPBindToFile(platform::utf8ToUtf16(f.path).c_str(), mode, &file, &id, wfx, 0); },
          testsupport::fifosOf(endless)))
          << "the name was waited on";
      EXPECT_EQ(hr, STG_E_CANTCREATE);
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(std::filesystem::symlink_status(f.path).type(), type);
    }
  }
  // A regular file at the name: there already, or replaced.
  testsupport::writeFile(dir.file("old.wav"), "old");
  const std::u16string old = platform::utf8ToUtf16(dir.file("old.wav"));
  std::shared_ptr<ISpStream> file;
  EXPECT_EQ(SPBindToFile(old.c_str(), SPFM_CREATE, &file, &id, wfx, 0), STG_E_CANTCREATE);
  EXPECT_EQ(testsupport::readFile(dir.file("old.wav")), "old");
  ASSERT_EQ(SPBindToFile(old.c_str(), SPFM_CREATE_ALWAYS, &file, &id, wfx, 0), S_OK);
  EXPECT_EQ(file->Close(), S_OK);
  EXPECT_EQ(testsupport::readFile(dir.file("old.wav")).size(), 44u);
  CoTaskMemFree(wfx);
}

TEST_F(SpeechApiTest, WaitsAreBoundedAndNeedTheirNotification) {
  std::shared_ptr<ISpVoice> voice;
  ASSERT_EQ(CoCreateInstance(CLSID::SpVoice, nullptr, CLSCTX_ALL, &voice), S_OK);
  EXPECT_EQ(voice->WaitForNotifyEvent(1), SPERR_UNINITIALIZED);
  voice->SetNotifyWin32Event();
  EXPECT_EQ(voice->WaitForNotifyEvent(5), S_FALSE);
  EXPECT_EQ(voice->Speak(u"no output", SPF_ASYNC, nullptr), SPERR_UNINITIALIZED);
  std::shared_ptr<ISpStream> stream;
  EXPECT_EQ(CoCreateInstance(CLSID::SpVoice, nullptr, CLSCTX_ALL, &stream), E_NOINTERFACE);
}
