#pragma once
// Starting other programs without a shell: a command-line text split into
// words the way a POSIX shell splits them (quotes and backslashes, but no
// expansion of any kind), and a synchronous run from an argument vector.
// Text passes as the bytes it is (UTF-8), whatever the process locale.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct CommandWords {
  std::vector<std::string> words;
  // The text starts with a word (no blank before it): its first word joins
  // whatever directly precedes the text on a command line.
  bool openAtStart = false;
  // The text ends inside a word (no blank after it): its last word joins
  // whatever directly follows.
  bool openAtEnd = false;
};

// Blanks (space, tab, line break) separate words. '...' keeps everything
// inside; "..." keeps everything but a backslash before $ ` " \ or a line
// break; outside quotes a backslash keeps the next character (a backslash and
// a line break vanish). $, `, ;, |, *, ~ and the like are plain characters.
// An unclosed quote runs to the end of the text.
CommandWords splitCommandWords(const std::string& text);

// How much of each of a program's two output streams a run keeps: the end.
constexpr std::size_t kKeptOutputBytes = 64 * 1024;

struct ProgramRunOptions {
  // Look a program name without "/" up on the program search path (PATH).
  bool searchPath = false;
  // Not empty: the program's standard output and error go into this file
  // (created, or truncated; a named pipe that nothing reads is refused, not
  // waited on); otherwise it shares this process's, unless captureOutput.
  std::string outputFile;
  // The program's standard output and error each go into a pipe that is read
  // all the while it runs (so it never waits for a reader), and the last
  // kKeptOutputBytes of each are kept in the result. Not with outputFile.
  bool captureOutput = false;
  // The GUI thread handles no events while the program runs (a caller that
  // must not be re-entered, such as speech synthesis in the middle of a script).
  bool blockEvents = false;
  // Above 0: the longest the run may take, in milliseconds.
  std::int64_t timeLimitMs = 0;
  // Asked again and again while the program runs (from the event handlers it
  // lets run, for one); true ends the run.
  std::function<bool()> stopRequested;
};

// The end of one stream of a program's output.
struct CapturedOutput {
  std::string tail;         // the last kKeptOutputBytes at most
  std::uint64_t total = 0;  // bytes the program wrote in all
};

struct ProgramResult {
  enum class Ending {
    NotStarted,  // startError says why
    Exited,      // exitCode
    Signalled,   // it was ended by the signal `signal`
    TimedOut,    // still running when the time limit came
    Stopped,     // still running when stopRequested said so
  };
  Ending ending = Ending::NotStarted;
  int exitCode = -1;
  int signal = 0;
  // Why the program could not be started, in the system's words, for
  // instance: "/x/run.sh": bad interpreter "/bin/sh\r": No such file or directory
  std::string startError;
  CapturedOutput output;  // standard output (captureOutput)
  CapturedOutput errors;  // error output (captureOutput)

  bool exitedWith(int code) const { return ending == Ending::Exited && exitCode == code; }
};

// Runs args[0] (a path, unless options.searchPath) with the arguments args,
// starting it in the folder `cwd` (the current one when empty) without
// changing this process's working directory, and waits for it to end. A file
// that the system cannot run as it is (a shell script without a "#!" line)
// is run by /bin/sh with the same arguments, as execvp runs it. The program
// reads nothing (its standard input is /dev/null).
//
// The program runs in a process group of its own, and that whole group is
// ended when the run ends, whichever way: what the program left running in
// the background goes with it, and so does every process it started that
// outlived its parent, a daemon that left the group and the session too
// (the program's parent is a keeper process that such processes come to).
// Ending it asks politely first (SIGTERM) and forces (SIGKILL) what is still
// there a moment later. When this process ends, however it ends (killed,
// too), all of that is ended as well. The calling thread must live as long as the program runs (the GUI
// thread, or the main thread).
//
// On the GUI thread of a running toolkit application, events keep being
// handled while the program runs and while its run is ended (the second
// between asking and forcing included), unless options.blockEvents; the
// windows stay as they are, and a handler may ask the run to stop
// (stopRequested). When runProgram returns, everything of the run has ended.
ProgramResult runProgram(const std::vector<std::string>& args, const std::string& cwd = "",
                         const ProgramRunOptions& options = {});

// runProgram's exit code, or -1 when the program could not be started or did
// not exit by itself.
int runProgramAndWait(const std::vector<std::string>& args, const std::string& cwd = "",
                      const ProgramRunOptions& options = {});

}  // namespace platform
