#pragma once
// What is said about a run of another program (platform/ProgramRun.h): why
// one that did not succeed failed, and the end of what it wrote to its two
// output streams, for the log. One wording for every program the player runs.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "platform/ProgramRun.h"

namespace platform {

// Seconds as a person writes them: no trailing zeros ("0.5", "30", "300").
std::string secondsText(double seconds);

// Why the run did not succeed, `who` being the subject of the sentence (the
// program's name, or "It"), without a final point:
//   <who> could not be started: <the system's reason>
//   <who> was still running after its time limit of <limitMs in seconds> seconds and was ended
//   <who> was ended before it had finished: the player is closing
//   <who> was ended by signal 9 (Killed)
//   <who> exited with code 1
// and empty for a program that exited with code 0.
std::string describeRunFailure(const ProgramResult& result, const std::string& who, std::int64_t limitMs);

// Writes what the run kept of each of its output streams (captureOutput) to
// `log`, each as "<who> wrote to its standard output (the last N of M
// bytes):" and the text, ending with a line end; nothing for a stream it
// wrote nothing to.
void logRunOutput(std::ostream& log, const ProgramResult& result, const std::string& who);

}  // namespace platform
