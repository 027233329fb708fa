#include "player/speech/JoinedSpeech.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <locale>
#include <utility>

#include "platform/DataFile.h"
#include "platform/OutputFile.h"
#include "platform/Resampler.h"
#include "platform/WaveFileWriter.h"
#include "player/speech/Wave.h"

namespace {

// The samples of a WAVE file as 16-bit mono, at most `maxMs` of them. False,
// with `text` untouched, when the file holds no audio that can be read.
bool readMono(const std::string& file, double maxMs, SpokenText& text, std::string& reason) {
  PcmReader reader;
  if (!reader.open(file, reason)) return false;
  const double most = std::max(0.0, std::floor(maxMs * reader.sampleRate() / 1000.0));
  const std::size_t count = static_cast<std::size_t>(std::min<double>(static_cast<double>(reader.frames()), most));
  text.samples.resize(count);
  std::size_t got = 0;
  while (got < count) {
    const std::size_t n = reader.read(text.samples.data() + got, count - got);
    if (n == 0) break;
    got += n;
  }
  text.samples.resize(got);
  text.sampleRate = reader.sampleRate();
  return true;
}

std::uint64_t leadingZeros(const std::vector<std::int16_t>& samples) {
  std::uint64_t n = 0;
  while (n < samples.size() && samples[n] == 0) ++n;
  return n;
}

// The phonemes of a phoneme file; false, with the reason, when there are none.
bool readPhonemes(const std::string& file, std::vector<PhonemeEnd>& phonemes, std::string& reason) {
  platform::DataFileStream pho(file, PhoFileReader::kMaxFileBytes);
  if (!pho.isOpen()) {
    reason = pho.missing() ? "there is no " + file : file + " cannot be read: " + pho.error();
    return false;
  }
  phonemes = PhoFileReader::readEnds(pho);
  if (phonemes.empty()) reason = file + " holds no phonemes";
  return !phonemes.empty();
}

// SpokenText::problem, keeping the phonemes it reads.
std::string judgeSpoken(const std::string& base, std::uint32_t length, std::vector<PhonemeEnd>& phonemes) {
  std::string reason;
  if (!readPhonemes(base + ".pho", phonemes, reason)) return reason;
  const std::string wav = base + ".wav";
  PcmReader reader;
  if (!reader.open(wav, reason)) {
    std::error_code ignored;
    return std::filesystem::exists(wav, ignored) ? wav + " cannot be read: " + reason : "there is no " + wav;
  }
  if (reader.frames() == 0) return wav + " holds no samples";
  const double ms = static_cast<double>(reader.frames()) * 1000.0 / reader.sampleRate();
  if (std::abs(ms - length) > SpokenText::kLengthToleranceMs)
    return wav + " lasts " + std::to_string(static_cast<std::uint64_t>(ms)) + " ms where its phonemes last " +
           std::to_string(length) + " ms";
  return std::string();
}

}  // namespace

std::string SpokenText::problem(const std::string& base, std::uint32_t length) {
  std::vector<PhonemeEnd> phonemes;
  return judgeSpoken(base, length, phonemes);
}

bool SpokenText::read(const std::string& base, std::uint32_t length, std::string& reason) {
  SpokenText text;
  reason = judgeSpoken(base, length, text.phonemes);
  if (!reason.empty()) return false;
  if (!readMono(base + ".wav", length + kLengthToleranceMs, text, reason)) {
    reason = base + ".wav cannot be read: " + reason;
    return false;
  }
  if (text.samples.empty()) {
    reason = base + ".wav holds no samples that can be read";
    return false;
  }
  text.leadInSamples = leadingZeros(text.samples);
  text.lengthMs = length;
  *this = std::move(text);
  return true;
}

bool SpokenText::readRecorded(const std::string& file, std::uint32_t length, std::string& reason) {
  *this = SpokenText();
  lengthMs = length;
  return readMono(file, length + 1.0, *this, reason);
}

void SpokenText::convertTo(std::uint32_t rate) {
  if (sampleRate == 0 || rate == 0 || rate == sampleRate) return;
  std::vector<std::int16_t> converted;
  converted.reserve(static_cast<std::size_t>(platform::Resampler::map(samples.size(), sampleRate, rate)) + 1);
  platform::Resampler resampler(sampleRate, rate);
  resampler.push(samples.data(), samples.size(), converted);
  resampler.flush(converted);
  leadInSamples = platform::Resampler::map(leadInSamples, sampleRate, rate);
  samples = std::move(converted);
  sampleRate = rate;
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
  explicit PhonemeLines(const std::string& file) : out_(file) {
    out_.imbue(std::locale::classic());
    out_ << std::fixed << std::setprecision(6);
  }
  bool isOpen() const { return out_.isOpen(); }
  const std::string& error() const { return out_.error(); }
  void write(const std::string& phoneme, double endMs) {
    if (!(endMs > lastEnd_) || !std::isfinite(endMs)) return;
    out_ << phoneme << ' ' << endMs / 1000.0 << '\n';
    lastEnd_ = endMs;
  }
  bool close() { return out_.close(); }
  double lastEnd() const { return lastEnd_; }

 private:
  platform::OutputFileStream out_;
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

bool writeJoinedSpeech(const std::vector<PlacedText>& texts, const std::string& base, const std::string& pause,
                       std::uint32_t& lengthMs) {
  lengthMs = 0;
  std::uint32_t rate = 0;
  for (const PlacedText& t : texts) {
    if (t.text->sampleRate == 0) continue;  // silence
    if (rate != 0 && t.text->sampleRate != rate) return false;
    rate = t.text->sampleRate;
  }
  if (rate == 0) return false;

  // Where each text's first sound comes, in ms and in samples.
  const std::vector<double> soundMs = joinedSoundTimes(texts);
  std::vector<std::int64_t> soundSample;
  for (const double at : soundMs) soundSample.push_back(std::llround(at * rate / 1000.0));

  const std::string wavName = base + ".wav";
  const std::string phoName = base + ".pho";
  platform::WaveFileWriter wav;
  PhonemeLines pho(phoName);
  const bool phoMade = pho.isOpen();
  bool ok = phoMade && wav.open(wavName, rate, 1, 16);
  const bool wavMade = wav.isOpen();

  std::int64_t written = 0;  // samples; never past the next text's first sound
  bool closes = false;  // the phoneme the text before ends with is still to be written
  std::string closing;
  double closingEnd = 0.0;
  for (std::size_t i = 0; ok && i < texts.size(); ++i) {
    const SpokenText& text = *texts[i].text;
    const bool last = i + 1 == texts.size();
    const std::int64_t count = static_cast<std::int64_t>(text.samples.size());

    // Audio: from `from`, the text's own samples [skip, end).
    const std::int64_t from = soundSample[i] - static_cast<std::int64_t>(text.leadInSamples);
    const std::int64_t skip = std::max<std::int64_t>(0, written - from);  // lead-in only
    const std::int64_t end = last ? count : std::min(count, soundSample[i + 1] - from);
    if (from > written) ok = writeSilence(wav, static_cast<std::uint64_t>(from - written));
    if (ok && end > skip) ok = wav.writeSamples(text.samples.data() + skip, static_cast<std::size_t>(end - skip));
    written = std::max(written, from + std::max(end, skip));
    if (text.phonemes.empty()) continue;  // the mouth rests

    // Phonemes: moved with the audio, none past the end of the text or the
    // next text's first sound.
    const double shift = soundMs[i] - text.leadInMs();
    const double textEnd = soundMs[i] + text.soundMs();
    const double limit = last ? textEnd : std::min(textEnd, soundMs[i + 1]);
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
  // The audio lasts to the end of the last text, and the phonemes to the end of the audio.
  if (ok && written < soundSample.back()) {
    ok = writeSilence(wav, static_cast<std::uint64_t>(soundSample.back() - written));
    written = soundSample.back();
  }
  const double audioEnd = static_cast<double>(written) * 1000.0 / rate;
  pho.write(closes ? closing : pause, std::max(closes ? closingEnd : 0.0, audioEnd));
  const bool phoWritten = pho.close();
  const bool wavWritten = wav.close();
  ok = phoWritten && wavWritten && ok;
  if (!ok) {
    // Why, where the files say it: refused for what stands at the name, or not written whole.
    if (!pho.error().empty()) std::cerr << "JoinedSpeech: " << pho.error() << std::endl;
    if (!wav.error().empty()) std::cerr << "JoinedSpeech: " << wav.error() << std::endl;
    // What was written of either file goes (one that failed is gone
    // already); what stood at a name that was refused (a named pipe) stays.
    if (phoMade) std::remove(phoName.c_str());
    if (wavMade) std::remove(wavName.c_str());
    return false;
  }
  lengthMs = static_cast<std::uint32_t>(std::min(std::floor(pho.lastEnd()), 4294967295.0));
  return true;
}
