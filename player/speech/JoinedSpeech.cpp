#include "player/speech/JoinedSpeech.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <utility>

#include "platform/DataFile.h"
#include "platform/WaveFileWriter.h"
#include "player/speech/Wave.h"

bool SpokenText::read(const std::string& base, std::uint32_t length) {
  CWave wave(base + ".wav");
  platform::DataFileStream pho(base + ".pho", PhoFileReader::kMaxFileBytes);
  if (!pho.isOpen() || wave.formatTag != 1 || wave.channelCount != 1 || wave.bitsPerSample != 16 ||
      wave.sampleRate == 0 || wave.samples.size() < 2)
    return false;
  phonemes = PhoFileReader::readEnds(pho);
  if (phonemes.empty()) return false;
  sampleRate = wave.sampleRate;
  samples = std::move(wave.samples);
  samples.resize(samples.size() / 2 * 2);  // whole samples only
  leadInSamples = 0;
  while (leadInSamples * 2 < samples.size() && samples[leadInSamples * 2] == 0 && samples[leadInSamples * 2 + 1] == 0)
    ++leadInSamples;
  lengthMs = length;
  return true;
}

double SpokenText::leadInMs() const {
  return sampleRate ? static_cast<double>(leadInSamples) * 1000.0 / sampleRate : 0.0;
}

double SpokenText::soundMs() const { return std::max(0.0, lengthMs - leadInMs()); }

namespace {

// Writes `count` zero samples.
bool writeSilence(platform::WaveFileWriter& wav, std::uint64_t count) {
  static const std::vector<std::uint8_t> zeros(1u << 16, 0);
  std::uint64_t bytes = count * 2;
  while (bytes > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, zeros.size()));
    if (!wav.write(zeros.data(), n)) return false;
    bytes -= n;
  }
  return true;
}

// The phoneme lines, written in time order: a line that does not end after
// the one before is left out.
class PhonemeLines {
 public:
  explicit PhonemeLines(const std::string& file) : out_(file, std::ios::out | std::ios::trunc | std::ios::binary) {
    out_.imbue(std::locale::classic());
    out_ << std::fixed << std::setprecision(6);
  }
  bool isOpen() const { return out_.is_open(); }
  void write(const std::string& phoneme, double endMs) {
    if (endMs <= lastEnd_) return;
    out_ << phoneme << ' ' << endMs / 1000.0 << '\n';
    lastEnd_ = endMs;
  }
  bool close() {
    out_.close();
    return !out_.fail();
  }
  double lastEnd() const { return lastEnd_; }

 private:
  std::ofstream out_;
  double lastEnd_ = 0.0;  // ms
};

}  // namespace

std::vector<double> joinedSoundTimes(const std::vector<PlacedText>& texts) {
  std::vector<double> times;
  double cursor = 0.0;
  for (const PlacedText& t : texts) {
    times.push_back(std::max(t.beginMs, cursor));
    cursor = times.back() + t.text->soundMs();
  }
  times.push_back(cursor);
  return times;
}

bool writeJoinedSpeech(const std::vector<PlacedText>& texts, const std::string& base, std::uint32_t& lengthMs) {
  lengthMs = 0;
  if (texts.empty()) return false;
  const std::uint32_t rate = texts.front().text->sampleRate;

  // Where each text's first sound comes, in ms and in samples.
  const std::vector<double> soundMs = joinedSoundTimes(texts);
  std::vector<std::int64_t> soundSample;
  for (const double at : soundMs) soundSample.push_back(std::llround(at * rate / 1000.0));

  const std::string wavName = base + ".wav";
  const std::string phoName = base + ".pho";
  platform::WaveFileWriter wav;
  PhonemeLines pho(phoName);
  bool ok = pho.isOpen() && wav.open(wavName, rate, 1, 16);

  std::int64_t written = 0;  // samples; never past the next text's first sound
  bool closes = false;  // the phoneme the text before ends with is still to be written
  std::string closing;
  double closingEnd = 0.0;
  for (std::size_t i = 0; ok && i < texts.size(); ++i) {
    const SpokenText& text = *texts[i].text;
    const bool last = i + 1 == texts.size();
    const std::int64_t count = static_cast<std::int64_t>(text.samples.size() / 2);

    // Audio: from `from`, the text's own samples [skip, end).
    const std::int64_t from = soundSample[i] - static_cast<std::int64_t>(text.leadInSamples);
    const std::int64_t skip = std::max<std::int64_t>(0, written - from);  // lead-in only
    const std::int64_t end = last ? count : std::min(count, soundSample[i + 1] - from);
    if (from > written) ok = writeSilence(wav, static_cast<std::uint64_t>(from - written));
    if (ok && end > skip)
      ok = wav.write(text.samples.data() + skip * 2, static_cast<std::size_t>((end - skip) * 2));
    written = from + std::max(end, skip);

    // Phonemes: moved with the audio, none past the next text's first sound.
    const double shift = soundMs[i] - text.leadInMs();
    const double limit = last ? std::numeric_limits<double>::infinity() : soundMs[i + 1];
    if (closes) {
      pho.write(closing, std::max(closingEnd, shift));
    } else if (shift > 0.0) {
      pho.write(text.phonemes.back().phoneme, shift);  // the time before the first text
    }
    for (std::size_t k = 0; k + 1 < text.phonemes.size(); ++k)
      pho.write(text.phonemes[k].phoneme, std::min(limit, shift + text.phonemes[k].endSeconds * 1000.0));
    closes = true;
    closing = text.phonemes.back().phoneme;
    closingEnd = std::min(limit, shift + text.phonemes.back().endSeconds * 1000.0);
  }
  if (closes) pho.write(closing, closingEnd);
  ok = pho.close() && ok;
  ok = wav.close() && ok;
  if (!ok) {
    std::remove(wavName.c_str());
    std::remove(phoName.c_str());
    return false;
  }
  lengthMs = static_cast<std::uint32_t>(std::min(std::floor(pho.lastEnd()), 4294967295.0));
  return true;
}
