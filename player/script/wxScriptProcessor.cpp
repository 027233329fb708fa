#include "player/script/wxScriptProcessor.h"

#include <filesystem>
#include <fstream>

#include "platform/ProgramRun.h"

namespace fs = std::filesystem;

std::vector<std::string> wxScriptProcessor::commandArguments(const std::string& program, const std::string& script,
                                                             const std::string& outName) const {
  const platform::CommandWords before = platform::splitCommandWords(parameters1);
  const platform::CommandWords after = platform::splitCommandWords(parameters2);
  std::vector<std::string> args{program};
  args.insert(args.end(), before.words.begin(), before.words.end());
  std::size_t firstAfter = 0;
  if (!tempfile.empty()) {
    args.push_back(outName + ".xml");
  } else {
    std::string word = script;
    if (before.openAtEnd) {
      word = args.back() + word;
      args.pop_back();
    }
    if (after.openAtStart) word += after.words[firstAfter++];
    args.push_back(word);
  }
  args.insert(args.end(), after.words.begin() + static_cast<std::ptrdiff_t>(firstAfter), after.words.end());
  return args;
}

void wxScriptProcessor::setExternalError() {
  errorString =
      "You have encountered an external error, not created by Mirel!\n"
      "The error comes from the script processor \"" +
      exename +
      "\"\n"
      "So, please make sure\n"
      "\t- you have installed your script processor properly.";
}

bool wxScriptProcessor::process(const std::string& script, const std::string& outName) {
  errorString.clear();
  // The folder as seen from this process's working directory, without a
  // trailing separator.
  std::error_code ec;
  fs::path folder = fs::absolute(path, ec).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  if (ec || !fs::is_directory(folder, ec)) {
    setExternalError();
    return false;
  }
  if (!tempfile.empty()) {
    const fs::path file = folder / (outName + ".xml");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << script;
    out.close();
    if (!out) {
      errorString = "Cannot write the script file " + file.string() + " for the script processor \"" + exename + "\"";
      return false;
    }
  }
  const std::string program = folder.string() + "/" + exename;
  const int exitCode = platform::runProgramAndWait(commandArguments(program, script, outName), folder.string());
  if (exitCode != 0) setExternalError();
  return exitCode == 0;
}
