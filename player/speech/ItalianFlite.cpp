#include "player/speech/ItalianFlite.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "face/PhoFileReader.h"
#include "platform/ProgramRun.h"

ItalianFlite::ItalianFlite(const std::string& programPath) : path(programPath) { createVisitor(); }

void ItalianFlite::createVisitor() { visitor = std::make_unique<VisitorSpeech>(); }

MarkTimeMap ItalianFlite::synthesize(const std::string& text, const std::string& outputName) {
  // A failed run must not leave the length of the speech before it.
  durationMs = 0;
  pastLimit = false;
  if (text.size() > kMaxTextBytes) {
    pastLimit = true;
    std::cerr << "The Italian text is " << text.size() << " bytes long, more than the " << kMaxTextBytes
              << " that it_flite takes as its text argument; it is not spoken.\n";
    return marks;
  }
  const std::vector<std::string> args{path + "it_flite",
                                      "-o",
                                      outputName + ".wav",
                                      "--sets",
                                      "lab_filename=" + outputName + ".pho",
                                      "--sets",
                                      "voice=lp",
                                      "-t",
                                      text};
  platform::ProgramRunOptions options;
  options.searchPath = true;  // a name without "/" is looked up; a path is used as it is
  options.blockEvents = true;
  const int status = platform::runProgramAndWait(args, "", options);
  if (status != 0) {
    pastLimit = status == kTooLongStatus;
    std::cerr << "An error occured while trying to synthesize speech using italian flite\n";
    // Whatever a failed run began (a speech past its length limit, a killed
    // program) is not left behind.
    std::error_code ignored;
    for (const char* extension : {".wav", ".pho"})
      if (std::filesystem::is_regular_file(outputName + extension, ignored))
        std::filesystem::remove(outputName + extension, ignored);
    return marks;
  }
  PhoFileReader reader;
  reader.load(outputName + ".pho");
  const std::int32_t ms = reader.lastEndMs();
  durationMs = ms > 0 ? static_cast<std::uint32_t>(ms) : 0u;
  return marks;
}

ITTSEngine* ItalianFliteMaker::makeEngine(const std::string& path, const std::string&) {
  return new ItalianFlite(path);
}
