#include "player/script/wxScriptProcessor.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/CNumbers.h"
#include "platform/ProgramReport.h"
#include "platform/OutputFile.h"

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

void wxScriptProcessor::setExternalError(const std::string& reason) {
  errorString =
      "You have encountered an external error, not created by Mirel!\n"
      "The error comes from the script processor \"" +
      exename +
      "\"\n"
      "So, please make sure\n"
      "\t- you have installed your script processor properly.";
  if (!reason.empty()) errorString += "\n" + reason;
}

namespace {

// A time limit in seconds: a number above 0 and nothing else; 0 otherwise.
double parseSeconds(const std::string& text) {
  std::size_t used = 0;
  if (!platform::hasNumberPrefix(text.c_str(), &used)) return 0;
  if (text.find_first_not_of(" \t\r\n", used) != std::string::npos) return 0;
  const double seconds = platform::parseDouble(text);
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

}  // namespace

std::int64_t wxScriptProcessor::timeLimitMs() const {
  double seconds = parseSeconds(timeout);
  if (seconds == 0) {
    if (!timeout.empty())
      std::cerr << "The script processor \"" << name << "\" has the timeout \"" << timeout
                << "\", which is not a number of seconds above 0; it is given the default of "
                << platform::secondsText(kDefaultTimeoutSeconds) << " seconds." << std::endl;
    seconds = kDefaultTimeoutSeconds;
  }
  // A limit past a year is no limit worth keeping apart from a year.
  return static_cast<std::int64_t>(std::ceil(std::min(seconds, 365.0 * 24 * 3600) * 1000));
}

bool wxScriptProcessor::process(const std::string& script, const std::string& outName) {
  errorString.clear();
  stopRequested = false;
  // The folder as seen from this process's working directory, without a
  // trailing separator.
  std::error_code ec;
  fs::path folder = fs::absolute(path, ec).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  if (ec || !fs::is_directory(folder, ec)) {
    const int why = ec ? ENOENT : ENOTDIR;  // nothing to be seen there, or something that is no folder
    setExternalError("It could not be started: the folder \"" + folder.string() + "\": " + std::strerror(why));
    return false;
  }
  // The outputs are the program's to write: what stands in their place after
  // the run is what the run wrote, never an earlier run's files, which the
  // player would load as this script's. What is no regular file is left.
  for (const std::string& output : outputs) {
    const fs::path file = folder / output;
    std::error_code ignored;
    if (fs::is_regular_file(file, ignored)) fs::remove(file, ignored);
  }
  if (!tempfile.empty()) {
    const fs::path file = folder / (outName + ".xml");
    platform::OutputFileStream out(file.string());
    out << script;
    if (!out.close()) {
      errorString = "Cannot write the script file " + file.string() + " for the script processor \"" + exename +
                    "\" (" + out.reason() + ")";
      return false;
    }
  }
  const std::string program = folder.string() + "/" + exename;
  platform::ProgramRunOptions options;
  options.captureOutput = true;
  options.timeLimitMs = timeLimitMs();
  options.stopRequested = [this] { return stopRequested; };
  const platform::ProgramResult result =
      platform::runProgram(commandArguments(program, script, outName), folder.string(), options);
  platform::logRunOutput(std::cerr, result, "The script processor \"" + name + "\" (" + exename + ")");
  if (result.exitedWith(0)) return true;
  // A program that exited by itself with another code is told by the four
  // lines alone; the reason why it could not start ends as the system's.
  using Ending = platform::ProgramResult::Ending;
  std::string reason;
  if (result.ending != Ending::Exited) reason = platform::describeRunFailure(result, "It", options.timeLimitMs);
  if (result.ending != Ending::Exited && result.ending != Ending::NotStarted) reason += ".";
  setExternalError(reason);
  return false;
}
