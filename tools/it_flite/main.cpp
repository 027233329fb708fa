// it_flite: speaks Italian text with espeak-ng's Italian voice.
//
//   it_flite -o OUT.wav --sets lab_filename=OUT.pho --sets voice=lp -t TEXT
//
// Writes the speech as a 16-bit mono PCM WAVE file and the phoneme labels as
// "label end-seconds" lines (seconds in the "C" locale, strictly increasing; a
// leading pause ends where the first phoneme starts and the last end is the
// length of the audio). The argument after -t is the text, whatever it holds.
// Speech stops at 20 minutes, the longest our syntheses make: a text that
// would speak longer fails.
// Exit status: 0 when both files were written, 1 when speaking or writing
// failed (neither file is then left behind), 2 for a wrong command line, 3
// when the speech would last longer than 20 minutes (nothing written either).

#include <cstdint>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "ItalianLabels.h"
#include "platform/Espeak.h"
#include "platform/SpeechApi.h"
#include "platform/WaveFileWriter.h"

namespace {

const char* const kItalianVoice = "roa/it";

int usage(const std::string& why) {
  std::cerr << "it_flite: " << why << "\n"
            << "usage: it_flite -o OUT.wav --sets lab_filename=OUT.pho --sets voice=lp -t TEXT"
               " [-o OUT2.wav --sets lab_filename=OUT2.pho -t TEXT2 ...]\n";
  return 2;
}

struct Speech {
  std::string wavName, labName, voice, text;
};

struct Phoneme {
  std::string label;
  std::uint64_t start;  // sample
};

// Audio straight into the WAVE file; phonemes kept for the label file.
class Recorder : public platform::espeak::Sink {
 public:
  Recorder(platform::WaveFileWriter& wav, std::uint64_t maxSamples) : wav_(wav), maxSamples_(maxSamples) {}

  bool audio(const std::int16_t* samples, std::size_t count) override {
    if (count > maxSamples_ - samples_) {
      tooLong_ = true;
      return false;
    }
    samples_ += count;
    return wav_.writeSamples(samples, count);
  }
  void phoneme(const std::string& name, std::uint64_t sample) override {
    const std::string label = itflite::labelFor(name);
    if (!label.empty()) phonemes_.push_back({label, sample});
  }
  void mark(const std::string&, std::uint64_t) override {}

  std::uint64_t samples() const { return samples_; }
  const std::vector<Phoneme>& phonemes() const { return phonemes_; }
  // The speech reached the limit and was stopped.
  bool tooLong() const { return tooLong_; }

 private:
  platform::WaveFileWriter& wav_;
  std::uint64_t maxSamples_;
  bool tooLong_ = false;
  std::uint64_t samples_ = 0;
  std::vector<Phoneme> phonemes_;
};

// The label lines: each phoneme runs from its start to the next one's, the
// last to the end of the audio; a pause before the first phoneme; repeated
// pauses joined; nothing of no length.
std::string labelLines(const std::vector<Phoneme>& phonemes, std::uint64_t total, int rate) {
  std::vector<std::pair<std::string, std::uint64_t>> spans;  // label, end sample
  std::string current = itflite::kPause;
  std::uint64_t start = 0;
  const auto close = [&](std::uint64_t end, const std::string& next) {
    if (end > total) end = total;
    if (end > start) {
      if (!spans.empty() && spans.back().first == current && current == itflite::kPause)
        spans.back().second = end;
      else
        spans.emplace_back(current, end);
      start = end;
    }
    current = next;
  };
  for (const Phoneme& p : phonemes) close(p.start, p.label);
  close(total, itflite::kPause);

  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << std::fixed << std::setprecision(6);
  for (const auto& s : spans) out << s.first << ' ' << static_cast<double>(s.second) / rate << '\n';
  return out.str();
}

// Speaks one text into its two files, in at most `maxSamples` samples; the
// exit status. On failure neither file is left.
int speak(const Speech& speech, int rate, std::uint64_t maxSamples, std::uint64_t& samples) {
  const auto fail = [&](const std::string& why, int status = 1) {
    std::cerr << "it_flite: " << why << "\n";
    std::remove(speech.wavName.c_str());
    std::remove(speech.labName.c_str());
    return status;
  };
  platform::WaveFileWriter wav;
  if (!wav.open(speech.wavName, static_cast<std::uint32_t>(rate), 1, 16))
    return fail("cannot create " + speech.wavName);
  Recorder recorder(wav, maxSamples);
  const bool spoken = platform::espeak::synthesize(kItalianVoice, speech.text, false, recorder);
  const bool closed = wav.close();
  if (recorder.tooLong())
    return fail("the speech would last more than " + platform::sapi::maxSpeakText() + "; nothing was written", 3);
  if (!closed) return fail("cannot write " + speech.wavName);
  if (!spoken) return fail("speech synthesis failed");

  const std::string lines = labelLines(recorder.phonemes(), recorder.samples(), rate);
  std::FILE* lab = std::fopen(speech.labName.c_str(), "wb");
  if (!lab) return fail("cannot create " + speech.labName);
  const bool written = std::fwrite(lines.data(), 1, lines.size(), lab) == lines.size();
  if ((std::fclose(lab) != 0) || !written) return fail("cannot write " + speech.labName);
  samples = recorder.samples();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Speech> speeches;
  Speech current;
  // What was set after the last -t.
  bool wavAfter = false, labAfter = false, voiceAfter = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage("missing value after " + arg);
    const std::string value = argv[++i];
    if (arg == "-o") {
      current.wavName = value;
      wavAfter = true;
    } else if (arg == "-t") {
      current.text = value;  // verbatim, even empty or starting with "-"
      speeches.push_back(current);
      current.wavName.clear();
      current.labName.clear();
      wavAfter = labAfter = voiceAfter = false;
    } else if (arg == "--sets") {
      const std::size_t eq = value.find('=');
      const std::string key = value.substr(0, eq);
      const std::string setting = eq == std::string::npos ? std::string() : value.substr(eq + 1);
      if (eq == std::string::npos) return usage("--sets needs NAME=VALUE: " + value);
      if (key == "lab_filename") {
        current.labName = setting;
        labAfter = true;
      } else if (key == "voice") {
        current.voice = setting;
        voiceAfter = true;
      } else {
        return usage("unknown setting " + key);
      }
    } else {
      return usage("unknown option " + arg);
    }
  }
  // One speech takes its options in any order.
  bool trailing = wavAfter || labAfter || voiceAfter;
  if (speeches.size() == 1 && trailing) {
    if (wavAfter) speeches[0].wavName = current.wavName;
    if (labAfter) speeches[0].labName = current.labName;
    if (voiceAfter) speeches[0].voice = current.voice;
    trailing = false;
  }
  if (speeches.empty() || trailing) return usage("-o, lab_filename and -t are needed");
  for (std::size_t i = 0; i < speeches.size(); ++i) {
    const Speech& s = speeches[i];
    if (s.wavName.empty() || s.labName.empty()) return usage("-o, lab_filename and -t are needed");
    if (s.voice != "lp") return usage("the only voice is lp");
    if (s.wavName == s.labName) return usage("the WAVE and label files must differ");
    for (std::size_t k = 0; k < i; ++k)
      if (speeches[k].wavName == s.wavName || speeches[k].labName == s.labName || speeches[k].wavName == s.labName ||
          speeches[k].labName == s.wavName)
        return usage("each speech needs files of its own");
  }

  const int rate = platform::espeak::start();
  if (rate <= 0) {
    std::cerr << "it_flite: espeak-ng could not start (is espeak-ng-data installed?)\n";
    return 1;
  }
  // Every file is made anew; a label file left is one this run wrote.
  for (const Speech& s : speeches) std::remove(s.labName.c_str());
  std::uint64_t left = static_cast<std::uint64_t>(rate) * platform::sapi::maxSpeakMs() / 1000u;
  for (std::size_t i = 0; i < speeches.size(); ++i) {
    std::uint64_t samples = 0;
    const int status = speak(speeches[i], rate, left, samples);
    if (status != 0) {
      for (std::size_t k = i + 1; k < speeches.size(); ++k) std::remove(speeches[k].wavName.c_str());
      return status;
    }
    left -= samples;
  }
  return 0;
}
