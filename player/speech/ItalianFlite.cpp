#include "player/speech/ItalianFlite.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "face/PhoFileReader.h"
#include "platform/ProgramReport.h"
#include "platform/ProgramRun.h"
#include "platform/SpeechApi.h"
#include "player/speech/JoinedSpeech.h"

namespace {

// The arguments of one speech: <base>.wav, <base>.pho, the voice and the text.
void appendSpeech(std::vector<std::string>& args, const std::string& text, const std::string& base) {
  args.insert(args.end(), {"-o", base + ".wav", "--sets", "lab_filename=" + base + ".pho", "--sets", "voice=lp",
                           "-t", text});
}

void removeFiles(const std::string& base) {
  std::error_code ignored;
  for (const char* extension : {".wav", ".pho"})
    if (std::filesystem::is_regular_file(base + extension, ignored)) std::filesystem::remove(base + extension, ignored);
}

// The length of the speech by its label file: 0 when it has none.
std::uint32_t labelledMs(const std::string& base) {
  PhoFileReader reader;
  reader.load(base + ".pho");
  const std::int32_t ms = reader.lastEndMs();
  return ms > 0 ? static_cast<std::uint32_t>(ms) : 0u;
}

}  // namespace

ItalianFlite::ItalianFlite(const std::string& programPath) : path(programPath) { createVisitor(); }

void ItalianFlite::createVisitor() { visitor = std::make_unique<VisitorSpeech>(); }

bool ItalianFlite::fits(const std::string& text) {
  if (text.size() <= kMaxTextBytes) return true;
  std::cerr << "The Italian text is " << text.size() << " bytes long, more than the " << kMaxTextBytes
            << " that it_flite takes as its text argument; it is not spoken.\n";
  return false;
}

std::string ItalianFlite::run(const std::vector<std::string>& args, bool& tooLong) const {
  platform::ProgramRunOptions options;
  options.searchPath = true;  // a name without "/" is looked up; a path is used as it is
  // The script being read must not be entered again, nor its window closed
  // under it: the window waits, as it does while the English engine speaks.
  options.blockEvents = true;
  options.captureOutput = true;
  options.timeLimitMs = timeLimitMs;
  const platform::ProgramResult result = platform::runProgram(args, "", options);
  platform::logRunOutput(std::cerr, result, "it_flite");
  tooLong = result.exitedWith(kTooLongStatus);
  return platform::describeRunFailure(result, "it_flite", timeLimitMs);
}

MarkTimeMap ItalianFlite::synthesize(const std::string& text, const std::string& outputName) {
  std::vector<SpeechRequest> requests(1);
  requests[0].text = text;
  requests[0].outputName = outputName;
  synthesizeAll(requests);
  durationMs = requests[0].durationMs;
  pastLimit = requests[0].pastLimit;
  failure = requests[0].failure;
  return marks;
}

void ItalianFlite::synthesizeAll(std::vector<SpeechRequest>& requests) {
  // A failed run must not leave the length of the speech before it.
  durationMs = 0;
  pastLimit = false;
  failure.clear();
  for (SpeechRequest& r : requests) r.clearResult();
  double heardMs = 0.0;
  for (std::size_t next = 0; next < requests.size();) {
    // One run for as many texts as one command line carries.
    std::vector<std::string> args{path + "it_flite"};
    std::size_t bytes = 0;
    std::size_t end = next;
    for (; end < requests.size() && requests[end].text.size() <= kMaxTextBytes; ++end) {
      const SpeechRequest& r = requests[end];
      const std::size_t more = r.text.size() + 2 * r.outputName.size() + 64;
      if (end > next && bytes + more > kMaxRunBytes) break;
      bytes += more;
      appendSpeech(args, r.text, r.outputName);
      // What is found after the run is what the run wrote.
      removeFiles(r.outputName);
    }
    if (end == next) {
      fits(requests[next].text);  // the message
      requests[next].pastLimit = pastLimit = true;
      return;
    }
    bool tooLong = false;
    const std::string ranBadly = run(args, tooLong);
    // A failed run failed at the first speech it wrote no labels for (it
    // writes them last), or at its last: those before it were spoken.
    std::size_t failedAt = end;
    if (!ranBadly.empty()) {
      failedAt = next;
      std::error_code ignored;
      while (failedAt + 1 < end && std::filesystem::is_regular_file(requests[failedAt].outputName + ".pho", ignored))
        ++failedAt;
    }
    for (std::size_t i = next; i < end; ++i) {
      SpeechRequest& r = requests[i];
      std::string why = ranBadly;
      std::uint32_t ms = 0;
      if (i != failedAt) {
        // What it says it spoke must be there to be heard.
        ms = labelledMs(r.outputName);
        why = SpokenText::problem(r.outputName, ms);
        if (!why.empty() && ranBadly.empty()) why = "it_flite exited with 0, but " + why;
      }
      if (!why.empty()) {
        r.failure = failure = why;
        r.pastLimit = pastLimit = i == failedAt && tooLong;
        std::cerr << "An error occured while trying to synthesize speech using italian flite\n";
        // Whatever the run began of this speech and those after it (a speech
        // past its length limit, an ended program) is not left behind.
        for (std::size_t k = i; k < end; ++k) removeFiles(requests[k].outputName);
        return;
      }
      r.durationMs = durationMs = ms;
      heardMs += r.durationMs;
    }
    // Heard one after another, the speeches already pass the limit: no more.
    if (heardMs > platform::sapi::maxSpeakMs()) return;
    next = end;
  }
}

ITTSEngine* ItalianFliteMaker::makeEngine(const std::string& path, const std::string&) {
  return new ItalianFlite(path);
}
