#include "player/speech/ItalianFlite.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "face/PhoFileReader.h"
#include "platform/ProgramRun.h"
#include "platform/SpeechApi.h"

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

int ItalianFlite::run(const std::vector<std::string>& args) {
  platform::ProgramRunOptions options;
  options.searchPath = true;  // a name without "/" is looked up; a path is used as it is
  options.blockEvents = true;
  const int status = platform::runProgramAndWait(args, "", options);
  if (status != 0) std::cerr << "An error occured while trying to synthesize speech using italian flite\n";
  return status;
}

MarkTimeMap ItalianFlite::synthesize(const std::string& text, const std::string& outputName) {
  // A failed run must not leave the length of the speech before it.
  durationMs = 0;
  pastLimit = false;
  if (!fits(text)) {
    pastLimit = true;
    return marks;
  }
  std::vector<std::string> args{path + "it_flite"};
  appendSpeech(args, text, outputName);
  const int status = run(args);
  if (status != 0) {
    pastLimit = status == kTooLongStatus;
    // Whatever a failed run began (a speech past its length limit, a killed
    // program) is not left behind.
    removeFiles(outputName);
    return marks;
  }
  durationMs = labelledMs(outputName);
  return marks;
}

void ItalianFlite::synthesizeAll(std::vector<SpeechRequest>& requests) {
  durationMs = 0;
  pastLimit = false;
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
    const int status = run(args);
    for (std::size_t i = next; i < end; ++i) {
      SpeechRequest& r = requests[i];
      std::error_code ignored;
      // After a failure, the speeches before the one that failed are spoken.
      if (status != 0 && !std::filesystem::is_regular_file(r.outputName + ".pho", ignored)) {
        r.pastLimit = pastLimit = status == kTooLongStatus;
        for (std::size_t k = i; k < end; ++k) removeFiles(requests[k].outputName);
        return;
      }
      r.durationMs = durationMs = labelledMs(r.outputName);
      heardMs += r.durationMs;
    }
    if (status != 0) return;
    // Heard one after another, the speeches already pass the limit: no more.
    if (heardMs > platform::sapi::maxSpeakMs()) return;
    next = end;
  }
}

ITTSEngine* ItalianFliteMaker::makeEngine(const std::string& path, const std::string&) {
  return new ItalianFlite(path);
}
