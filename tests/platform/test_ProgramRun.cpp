#include "platform/ProgramRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/timer.h>

#include "support/EndlessFiles.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

using platform::splitCommandWords;

TEST(CommandWords, SplitLikeAShellWithoutExpansion) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
    bool openAtStart;
    bool openAtEnd;
  };
  const Case cases[] = {
      {"", {}, false, false},
      {"   \t\n", {}, false, false},
      {"-a -b", {"-a", "-b"}, true, true},
      {" -a  -b ", {"-a", "-b"}, false, false},
      {"'a b' \"c d\"", {"a b", "c d"}, true, true},
      {"x'y z'\"w\"", {"xy zw"}, true, true},
      {"'' \"\"", {"", ""}, true, true},
      {"'it''s' \"\\\"q\\\" \\$ \\n\"", {"its", "\"q\" $ \\n"}, true, true},
      {"a\\ b \\\"c \\\\", {"a b", "\"c", "\\"}, true, true},
      {"$(rm -rf x) `id` ; | > * ~ $HOME", {"$(rm", "-rf", "x)", "`id`", ";", "|", ">", "*", "~", "$HOME"}, true, true},
      {"one\\\ntwo", {"onetwo"}, true, true},
      {"'unclosed here", {"unclosed here"}, true, true},
      {"\"unclosed \\\" too", {"unclosed \" too"}, true, true},
      {"trailing\\", {"trailing\\"}, true, true},
      {"\\ ", {" "}, true, true},
      {"perch\xC3\xA9 'cos\xC3\xAC'", {"perch\xC3\xA9", "cos\xC3\xAC"}, true, true},
  };
  for (const Case& c : cases) {
    const platform::CommandWords w = splitCommandWords(c.text);
    EXPECT_EQ(w.words, c.words) << "[" << c.text << "]";
    EXPECT_EQ(w.openAtStart, c.openAtStart) << "[" << c.text << "]";
    EXPECT_EQ(w.openAtEnd, c.openAtEnd) << "[" << c.text << "]";
  }
}

TEST(RunProgram, ExitCodesAndPrograms) {
  EXPECT_EQ(platform::runProgramAndWait({"/bin/sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(platform::runProgramAndWait({"/bin/true"}), 0);
  EXPECT_EQ(platform::runProgramAndWait({"true"}), -1);  // no search of the program path
  EXPECT_EQ(platform::runProgramAndWait({"/no/such/program"}), -1);
  EXPECT_EQ(platform::runProgramAndWait({"/bin/true"}, "/no/such/folder"), -1);
  EXPECT_EQ(platform::runProgramAndWait({"/bin/sh", "-c", "kill -9 $$"}), -1);
  EXPECT_EQ(platform::runProgramAndWait({}), -1);
}

TEST(RunProgram, SearchPathAndOutputFile) {
  testsupport::TempDir dir;
  platform::ProgramRunOptions options;
  options.searchPath = true;
  options.outputFile = dir.file("out.txt");
  EXPECT_EQ(platform::runProgramAndWait({"sh", "-c", "pwd; echo err >&2"}, dir.path().string(), options), 0);
  EXPECT_EQ(testsupport::readFile(dir.file("out.txt")), dir.path().string() + "\nerr\n");
}

// A program file that is a shell script without a "#!" line runs through
// /bin/sh, as execvp runs such a file; its arguments still arrive as they are,
// with no shell parsing them.
TEST(RunProgram, AScriptWithoutInterpreterLineRunsThroughTheShell) {
  namespace fs = std::filesystem;
  testsupport::TempDir dir;
  const std::string script = dir.file("no interpreter line");
  testsupport::writeProgram(script, "printf '%s\\n' \"$0\" \"$@\" > args.txt\nexit 4\n");
  const std::vector<std::string> args = {script, "two words", "$HOME", "it's; `touch made`"};
  EXPECT_EQ(platform::runProgramAndWait(args, dir.path().string()), 4);
  EXPECT_EQ(testsupport::readFile(dir.file("args.txt")), script + "\ntwo words\n$HOME\nit's; `touch made`\n");
  EXPECT_FALSE(fs::exists(dir.file("made")));

  // Found on the program search path, it runs as the file found there.
  const char* const oldPath = std::getenv("PATH");
  const std::string path = oldPath ? oldPath : "";
  setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);
  platform::ProgramRunOptions options;
  options.searchPath = true;
  const int searched = platform::runProgramAndWait({"no interpreter line", "x"}, dir.path().string(), options);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(searched, 4);
  EXPECT_EQ(testsupport::readFile(dir.file("args.txt")), script + "\nx\n");

  // A file that may not be run is not handed to the shell either.
  fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(dir.file("args.txt"));
  EXPECT_EQ(platform::runProgramAndWait({script}, dir.path().string()), -1);
  EXPECT_FALSE(fs::exists(dir.file("args.txt")));
}

namespace {

namespace fs = std::filesystem;
using Ending = platform::ProgramResult::Ending;

// A shell script in a folder of its own, run from there.
class GroupRun : public ::testing::Test {
 protected:
  std::string script(const std::string& text) {
    const std::string file = dir.file("run.sh");
    testsupport::writeProgram(file, text);
    return file;
  }
  platform::ProgramResult run(const std::string& file, const platform::ProgramRunOptions& options = {}) {
    return platform::runProgram({file}, dir.path().string(), options);
  }
  int pid(const char* file) const { return testsupport::readPid(dir.file(file)); }
  bool ended(const char* file) const { return testsupport::pidFileEnded(dir.file(file)); }

  testsupport::TempDir dir;
};

}  // namespace

TEST_F(GroupRun, HowARunEnded) {
  EXPECT_TRUE(run(script("#!/bin/sh\nexit 5\n")).exitedWith(5));
  const platform::ProgramResult killed = run(script("#!/bin/sh\nkill -9 $$\n"));
  EXPECT_EQ(killed.ending, Ending::Signalled);
  EXPECT_EQ(killed.signal, SIGKILL);

  platform::ProgramRunOptions limited;
  limited.timeLimitMs = 1000;
  EXPECT_EQ(run(script(testsupport::sleepingScript(60)), limited).ending, Ending::TimedOut);
  EXPECT_TRUE(ended("fg.pid"));
  EXPECT_TRUE(ended("bg.pid"));

  platform::ProgramRunOptions stopped;
  stopped.stopRequested = [this] { return pid("bg.pid") > 0 && pid("fg.pid") > 0; };
  fs::remove(dir.file("fg.pid"));
  fs::remove(dir.file("bg.pid"));
  EXPECT_EQ(run(script(testsupport::sleepingScript(60)), stopped).ending, Ending::Stopped);
  EXPECT_TRUE(ended("fg.pid"));
  EXPECT_TRUE(ended("bg.pid"));
}

// What the program started goes when it exits, also what will not go when
// asked, and a daemon that has left the program's group and session.
TEST_F(GroupRun, WhatTheProgramLeftGoesWithIt) {
  EXPECT_TRUE(run(script(testsupport::leavingScript())).exitedWith(0));
  EXPECT_TRUE(ended("bg.pid"));
  EXPECT_TRUE(ended("stubborn.pid"));

  const platform::ProgramResult daemon = run(script("#!/bin/sh\n" + testsupport::daemonLines() + "exit 0\n"));
  EXPECT_TRUE(daemon.exitedWith(0)) << daemon.startError;
  EXPECT_TRUE(ended("daemon.pid"));
}

// This process killed while the program runs (here a child process stands in
// for it): the program and its group go with it.
TEST_F(GroupRun, TheProgramGoesWhenItsStarterIsKilled) {
  const std::string file = script(testsupport::sleepingScript(60, testsupport::daemonLines()));
  const pid_t starter = fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    platform::ProgramRunOptions options;
    options.blockEvents = true;
    platform::runProgramAndWait({file}, dir.path().string(), options);
    _exit(0);
  }
  const bool started = testsupport::pumpEvents(10000, [this] { return pid("fg.pid") > 0 && pid("bg.pid") > 0; });
  kill(starter, SIGKILL);
  waitpid(starter, nullptr, 0);
  ASSERT_TRUE(started);
  EXPECT_TRUE(ended("fg.pid"));
  EXPECT_TRUE(ended("bg.pid"));
  EXPECT_TRUE(ended("daemon.pid"));
}

TEST_F(GroupRun, OutputIsReadAllTheWhileAndItsEndKept) {
  platform::ProgramRunOptions options;
  options.captureOutput = true;
  // Each stream far beyond what a pipe holds; the first is written out fully
  // before the second begins, so a reader of one alone would block the program.
  const platform::ProgramResult result = run(script(
                                                 "#!/bin/sh\n"
                                                 "head -c 5000000 /dev/zero\n"
                                                 "printf 'end of out'\n"
                                                 "head -c 3000000 /dev/zero >&2\n"
                                                 "printf 'end of err' >&2\n"),
                                             options);
  ASSERT_TRUE(result.exitedWith(0));
  EXPECT_EQ(result.output.total, 5000010u);
  EXPECT_EQ(result.errors.total, 3000010u);
  ASSERT_EQ(result.output.tail.size(), platform::kKeptOutputBytes);
  ASSERT_EQ(result.errors.tail.size(), platform::kKeptOutputBytes);
  EXPECT_TRUE(result.output.tail == std::string(platform::kKeptOutputBytes - 10, '\0') + "end of out");
  EXPECT_TRUE(result.errors.tail == std::string(platform::kKeptOutputBytes - 10, '\0') + "end of err");

  // Short output is kept whole.
  const platform::ProgramResult small = run(script("#!/bin/sh\necho one\necho two >&2\n"), options);
  EXPECT_EQ(small.output.tail, "one\n");
  EXPECT_EQ(small.errors.tail, "two\n");
}

TEST_F(GroupRun, AStartThatFailsSaysWhy) {
  const std::string crlf = script("#!/bin/sh\r\necho hello\r\n");
  const platform::ProgramResult bad = run(crlf);
  EXPECT_EQ(bad.ending, Ending::NotStarted);
  EXPECT_EQ(bad.startError, "\"" + crlf + "\": bad interpreter \"/bin/sh\\r\": " + std::strerror(ENOENT) +
                                " (the \"#!\" line ends in a carriage return: the file has DOS line ends)");
  EXPECT_EQ(bad.exitCode, -1);

  struct Case {
    std::vector<std::string> args;
    std::string cwd;
    std::string error;
  };
  const Case cases[] = {
      {{"/no/such/program"}, "", "\"/no/such/program\": " + std::string(std::strerror(ENOENT))},
      {{"/bin/true"}, "/no/such/folder", "the folder \"/no/such/folder\": " + std::string(std::strerror(ENOENT))},
      {{"/etc/passwd"}, "", "\"/etc/passwd\": " + std::string(std::strerror(EACCES))},
      {{}, "", "no program was named"},
  };
  for (const Case& c : cases) {
    const platform::ProgramResult r = platform::runProgram(c.args, c.cwd);
    EXPECT_EQ(r.ending, Ending::NotStarted) << c.error;
    EXPECT_EQ(r.startError, c.error);
  }
  platform::ProgramRunOptions searched;
  searched.searchPath = true;
  EXPECT_EQ(platform::runProgram({"no-such-program-anywhere"}, "", searched).startError,
            "\"no-such-program-anywhere\": " + std::string(std::strerror(ENOENT)) +
                " (looked for on the program search path)");
}

// The program reads nothing, and the signals this process ignores or blocks
// are its own.
TEST_F(GroupRun, TheProgramStartsWithNoInputAndPlainSignals) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  sigaction(SIGTERM, &ignore, &old);
  platform::ProgramRunOptions options;
  options.captureOutput = true;
  const platform::ProgramResult r =
      run(script("#!/bin/sh\ncat\ngrep -E '^(SigIgn|SigBlk)' /proc/self/status\n"), options);
  sigaction(SIGTERM, &old, nullptr);
  ASSERT_TRUE(r.exitedWith(0));
  EXPECT_EQ(r.output.tail, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

// The windows stay usable while a run is ended too: what the program left
// behind that does not give way to the request to end is made to a moment
// later, and events are handled all that while. Gone it is all the same by
// the time the run returns.
TEST_F(GroupRun, EventsAreHandledWhileTheRunIsEnded) {
  // The child takes the request to end as its sign (it leaves a file, by
  // the shell alone) and stays until it is forced. The program exits once
  // the child is ready for it.
  const std::string file = script(
      "#!/bin/sh\n"
      "(trap ': > asked' TERM; : > ready; while :; do sleep 0.05; done) &\n"
      "echo $! > stubborn.pid\n"
      "while [ ! -e ready ]; do sleep 0.01; done\n"
      "exit 0\n");
  // Ticks seen once the child has been asked to end: only the end of the run
  // asks it.
  int ticksWhileEnding = 0;
  wxTimer ticker;
  ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (fs::exists(dir.file("asked"))) ++ticksWhileEnding;
  });
  ASSERT_TRUE(ticker.Start(5));
  const platform::ProgramResult result = run(file);
  ticker.Stop();
  ASSERT_TRUE(result.exitedWith(0)) << result.startError;
  ASSERT_TRUE(fs::exists(dir.file("asked"))) << "the child was never asked to end";
  EXPECT_GT(ticksWhileEnding, 0) << "no event was handled while the run was ended";
  const int stubborn = pid("stubborn.pid");
  ASSERT_GT(stubborn, 0);
  EXPECT_NE(kill(stubborn, 0), 0) << "the child still runs after the run has returned";
  EXPECT_EQ(errno, ESRCH);
}

// A named pipe that nothing reads where the output goes: the run says so at
// once, instead of waiting for a reader for ever.
TEST_F(GroupRun, AnOutputFileThatIsAnUnreadPipeIsRefusedAtOnce) {
  const std::string fifo = dir.file("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  platform::ProgramRunOptions options;
  options.outputFile = fifo;
  platform::ProgramResult r;
  ASSERT_TRUE(testsupport::returnsInTime([&] { r = platform::runProgram({"/bin/true"}, "", options); }, {fifo}))
      << "the run waited for a reader of its output";
  EXPECT_EQ(r.ending, Ending::NotStarted);
  EXPECT_EQ(r.startError, "\"" + fifo + "\": " + std::strerror(ENXIO) + " (a named pipe that nothing reads)");
}
