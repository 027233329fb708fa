#pragma once
// Starting other programs without a shell: a command-line text split into
// words the way a POSIX shell splits them (quotes and backslashes, but no
// expansion of any kind), and a synchronous run from an argument vector.
// Text passes as the bytes it is (UTF-8), whatever the process locale.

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

struct ProgramRunOptions {
  // Look a program name without "/" up on the program search path (PATH).
  bool searchPath = false;
  // Not empty: the program's standard output and error go into this file
  // (created, or truncated); otherwise it shares this process's.
  std::string outputFile;
  // The GUI thread handles no events while the program runs (a caller that
  // must not be re-entered, such as speech synthesis in the middle of a script).
  bool blockEvents = false;
};

// Runs args[0] (a path, unless options.searchPath) with the arguments args,
// starting it in the folder `cwd` (the current one when empty) without
// changing this process's working directory, and waits for it to end. A file
// that the system cannot run as it is (a shell script without a "#!" line)
// is run by /bin/sh with the same arguments, as execvp runs it. On the GUI
// thread of a running toolkit application the windows are disabled and events
// keep being handled meanwhile, unless options.blockEvents. Returns the exit
// code, or -1 when the program could not be started or did not exit by itself.
int runProgramAndWait(const std::vector<std::string>& args, const std::string& cwd = "",
                      const ProgramRunOptions& options = {});

}  // namespace platform
