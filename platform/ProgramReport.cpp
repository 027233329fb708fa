/*
 * Turns a ProgramResult into text. describeRunFailure picks one sentence by how the run ended, and
 * secondsText formats its time limit. logRunOutput writes the kept tail of each captured stream to
 * the log.
 */
#include "platform/ProgramReport.h"

#include <cstring>
#include <locale>
#include <ostream>
#include <sstream>

namespace platform {

std::string secondsText(double seconds) {
  std::ostringstream text;
  // The classic locale keeps a point as the decimal separator whatever the global locale is, so
  // 1500 ms reads "1.5".
  text.imbue(std::locale::classic());
  text << seconds;
  return text.str();
}

std::string describeRunFailure(const ProgramResult& result, const std::string& who, std::int64_t limitMs) {
  using Ending = ProgramResult::Ending;
  switch (result.ending) {
    case Ending::NotStarted:
      return who + " could not be started: " + result.startError;
    case Ending::TimedOut:
      return who + " was still running after its time limit of " +
             secondsText(static_cast<double>(limitMs) / 1000) + " seconds and was ended";
    case Ending::Stopped:
      return who + " was ended before it had finished: the player is closing";
    case Ending::Signalled: {
      // When strsignal gives null, only the number is written.
      const char* name = strsignal(result.signal);
      return who + " was ended by signal " + std::to_string(result.signal) +
             (name ? std::string(" (") + name + ")" : std::string());
    }
    case Ending::Exited:
      break;
  }
  return result.exitCode == 0 ? std::string() : who + " exited with code " + std::to_string(result.exitCode);
}

void logRunOutput(std::ostream& log, const ProgramResult& result, const std::string& who) {
  const auto write = [&](const CapturedOutput& output, const char* stream) {
    if (output.total == 0) return;
    log << who << " wrote to its " << stream << " (";
    // Only a trimmed tail is called partial: a 4096-byte tail of 10000 bytes reads "the last 4096
    // of 10000 bytes".
    if (output.tail.size() < output.total) log << "the last " << output.tail.size() << " of ";
    log << output.total << " bytes):\n" << output.tail;
    // The next entry starts on its own line.
    if (output.tail.empty() || output.tail.back() != '\n') log << '\n';
  };
  write(result.output, "standard output");
  write(result.errors, "error output");
  log.flush();
}

}  // namespace platform
