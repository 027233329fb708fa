#include "player/script/wxScriptProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "player/script/ScriptProcessorLoader.h"
#include "support/EndlessFiles.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// A folder holding a copy of the argument-recording program.
class ExternalProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(PARLEX_PRINT_ARGS, folder.path() / "print args");
    processor.path = folder.path().string();
    processor.exename = "print args";
  }

  // The arguments the program received (after its own name).
  Args received() const {
    const std::string raw = testsupport::readFile(folder.file("args.out"));
    Args args;
    std::size_t start = 0;
    for (std::size_t zero; (zero = raw.find('\0', start)) != std::string::npos; start = zero + 1)
      args.push_back(raw.substr(start, zero - start));
    return args;
  }
  // The program's working directory and its parent's, while it ran.
  std::pair<std::string, std::string> directories() const {
    const std::string text = testsupport::readFile(folder.file("cwd.out"));
    const std::size_t nl = text.find('\n');
    return {text.substr(0, nl), text.substr(nl + 1, text.size() - nl - 2)};
  }

  testsupport::TempDir folder;
  wxScriptProcessor processor{"external"};
};

const std::string kHostile =
    "say \"quoted\" and 'single' $(touch made-by-dollar) `touch made-by-backtick` back\\slash \\\" ; "
    "touch made-by-semicolon | cat > made-by-pipe\nperch\xC3\xA9 \xC3\xA8 cos\xC3\xAC";

std::string fourLines(const std::string& exename) {
  return "You have encountered an external error, not created by Mirel!\n"
         "The error comes from the script processor \"" +
         exename +
         "\"\n"
         "So, please make sure\n"
         "\t- you have installed your script processor properly.";
}

}  // namespace

TEST_F(ExternalProcessor, ScriptArrivesByteForByteAsOneArgumentAndNothingElseRuns) {
  const std::string lang = getenv("LANG") ? getenv("LANG") : "";
  setenv("LANG", "C", 1);
  setenv("LC_ALL", "C", 1);
  std::setlocale(LC_ALL, "C");
  processor.parameters1 = "--text ";
  processor.parameters2 = " --end";
  const bool ok = processor.process(kHostile, "TempFile");
  unsetenv("LC_ALL");
  setenv("LANG", lang.c_str(), 1);
  ASSERT_TRUE(ok) << processor.errorString;
  EXPECT_EQ(processor.errorString, "");
  EXPECT_EQ(received(), (Args{"--text", kHostile, "--end"}));
  for (const fs::path& dir : {folder.path(), fs::current_path()})
    for (const char* made : {"made-by-dollar", "made-by-backtick", "made-by-semicolon", "made-by-pipe"})
      EXPECT_FALSE(fs::exists(dir / made)) << dir / made;
  EXPECT_FALSE(fs::exists(folder.file("TempFile.xml")));
}

TEST_F(ExternalProcessor, ScriptIsGluedToATouchingParameterWordAndSeparateAfterABlank) {
  struct Case {
    const char* parameters1;
    const char* parameters2;
    Args expected;
  };
  const Case cases[] = {
      {"", "", {"S T"}},
      {"--text=", "", {"--text=S T"}},
      {"-a 'b c' --x=\"y z\"", ".suffix more", {"-a", "b c", "--x=y zS T.suffix", "more"}},
      {"  -v\t", "\t-q  ", {"-v", "S T", "-q"}},
      {"\"$HOME\" '`id`' \\; ", " ;ls", {"$HOME", "`id`", ";", "S T", ";ls"}},
      {"''", "''", {"S T"}},
  };
  for (const Case& c : cases) {
    processor.parameters1 = c.parameters1;
    processor.parameters2 = c.parameters2;
    ASSERT_TRUE(processor.process("S T", "TempFile")) << processor.errorString;
    EXPECT_EQ(received(), c.expected) << c.parameters1 << "|" << c.parameters2;
  }
}

TEST_F(ExternalProcessor, TempFileModePassesTheFileWrittenInThePath) {
  processor.tempfile = "no";  // any text selects the file
  processor.parameters1 = "--cat";
  processor.parameters2 = "--end";
  ASSERT_TRUE(processor.process(kHostile, "TempFile")) << processor.errorString;
  EXPECT_EQ(received(), (Args{"--cat", "TempFile.xml", "--end"}));
  EXPECT_EQ(testsupport::readFile(folder.file("TempFile.xml")), kHostile);
  EXPECT_EQ(testsupport::readFile(folder.file("cat.out")), kHostile);

  ASSERT_TRUE(processor.process("shorter", "TempFile"));  // overwritten
  EXPECT_EQ(testsupport::readFile(folder.file("cat.out")), "shorter");
}

// A folder or a named pipe where the script file goes: the run fails at once
// with the reason, the program is not run, and what stood there stays.
TEST_F(ExternalProcessor, ATempFileThatCannotBeWrittenFailsWithoutRunning) {
  processor.tempfile = "yes";
  const std::string file = folder.file("TempFile.xml");
  const struct {
    const char* what;
    std::function<void()> make;
    fs::file_type type;
    const char* reason;
  } cases[] = {
      {"a folder", [&] { fs::create_directory(file); }, fs::file_type::directory,
       "it is a folder, not a regular file"},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, fs::file_type::fifo,
       "it is a named pipe (FIFO), not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(file);
    c.make();
    bool ok = true;
    ASSERT_TRUE(testsupport::returnsInTime([&] { ok = processor.process("script", "TempFile"); }, {file}))
        << "the script file was waited on";
    EXPECT_FALSE(ok);
    EXPECT_EQ(processor.errorString,
              "Cannot write the script file " + file + " for the script processor \"print args\" (" + c.reason + ")");
    EXPECT_FALSE(fs::exists(folder.file("args.out")));
    EXPECT_EQ(fs::symlink_status(file).type(), c.type);
  }
}

TEST_F(ExternalProcessor, FailuresGiveTheFourLineText) {
  processor.parameters1 = "--exit 3 ";
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("print args"));

  processor.parameters1 = "--exit 0 ";
  EXPECT_TRUE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, "");  // emptied by each run

  // A program that cannot be started: the four lines and why.
  processor.exename = "missing program";
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("missing program") + "\nIt could not be started: \"" +
                                       folder.file("missing program") + "\": " + std::strerror(ENOENT));

  processor.exename = "print args";
  processor.path = folder.file("no such folder");
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("print args") + "\nIt could not be started: the folder \"" +
                                       folder.file("no such folder") + "\": " + std::strerror(ENOENT));
}

TEST_F(ExternalProcessor, WorkingDirectoryStaysTheSameBeforeDuringAndAfter) {
  const fs::path before = fs::current_path();
  ASSERT_TRUE(processor.process("script", "TempFile"));
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(directories(), std::make_pair(folder.path().string(), before.string()));

  processor.parameters1 = "--exit 3 ";
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_EQ(directories().second, before.string());
}

// The program waits until the event handler has run (it leaves a file), so
// the handler runs while the program runs however busy the machine is.
TEST_F(ExternalProcessor, EventsAreHandledWhileTheProgramRuns) {
  bool running = false;
  bool handledDuringRun = false;
  fs::path cwdInHandler;
  wxTheApp->CallAfter([&] {
    handledDuringRun = running;
    cwdInHandler = fs::current_path();
    testsupport::writeFile(folder.file("handled"), "");
  });
  processor.parameters1 = "--wait-for handled ";
  const fs::path before = fs::current_path();
  running = true;
  const bool ok = processor.process("script", "TempFile");
  running = false;
  ASSERT_TRUE(ok) << "the program saw no event handled while it ran";
  EXPECT_TRUE(handledDuringRun);
  EXPECT_EQ(cwdInHandler, before);
}

TEST_F(ExternalProcessor, RelativePathIsResolvedOnceFromTheWorkingDirectory) {
  testsupport::TempDir top;
  fs::create_directory(top.path() / "procs");
  fs::copy_file(PARLEX_PRINT_ARGS, top.path() / "procs" / "prog");
  testsupport::ScopedCwd cwd(top.path());
  processor.path = "procs";
  processor.exename = "prog";
  ASSERT_TRUE(processor.process("script", "TempFile")) << processor.errorString;
  EXPECT_EQ(testsupport::readFile(top.file("procs/cwd.out")).substr(0, top.file("procs").size() + 1),
            top.file("procs") + "\n");

  fs::copy_file(PARLEX_PRINT_ARGS, top.path() / "prog");
  processor.path = ".";
  processor.tempfile = "1";
  ASSERT_TRUE(processor.process("script", "Out"));
  EXPECT_TRUE(fs::exists(top.path() / "Out.xml"));
  EXPECT_TRUE(fs::exists(top.path() / "args.out"));
}

namespace {

// A processor whose program is a shell script written into its folder.
class ScriptedProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    processor.path = folder.path().string();
    processor.exename = "proc.sh";
  }
  void script(const std::string& text) {
    testsupport::writeProgram(folder.file("proc.sh"), text);
  }
  // The process whose id the script wrote into the file has ended.
  bool ended(const char* pidFile) const { return testsupport::pidFileEnded(folder.file(pidFile)); }

  testsupport::TempDir folder;
  wxScriptProcessor processor{"scripted"};
};

}  // namespace

// The limit comes from the processor's entry in the list; when it has passed,
// the program and everything it started are ended and the run fails.
TEST_F(ScriptedProcessor, ATimeLimitFromTheListEndsTheProgramAndItsChildren) {
  // The program and a child it started: both still run when the limit comes.
  script(testsupport::sleepingScript(20));
  ScriptProcessorLoader loader;
  std::istringstream list("<l><scripter name='slow' type='external'><executable exename='proc.sh' path='" +
                          folder.path().string() + "' timeout='1'/></scripter></l>");
  ASSERT_TRUE(loader.loadFromStream(list));
  const std::shared_ptr<IScriptProcessor> slow = loader.getScriptProcessor("slow");
  ASSERT_TRUE(slow);
  EXPECT_FALSE(slow->process("script", "TempFile"));
  EXPECT_EQ(slow->errorString,
            fourLines("proc.sh") + "\nIt was still running after its time limit of 1 seconds and was ended.");
  EXPECT_TRUE(ended("fg.pid"));
  EXPECT_TRUE(ended("bg.pid"));
}

// A program that does not give way to the polite request is made to end.
TEST_F(ScriptedProcessor, AProgramThatIgnoresTheRequestToEndIsEndedAllTheSame) {
  script(testsupport::sleepingScript(20, "trap '' TERM\n"));
  processor.timeout = "0.5";
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_NE(processor.errorString.find("time limit of 0.5 seconds"), std::string::npos) << processor.errorString;
  EXPECT_TRUE(ended("fg.pid"));
  EXPECT_TRUE(ended("bg.pid"));
}

TEST_F(ScriptedProcessor, ABackgroundChildEndsWithTheProgram) {
  script(testsupport::leavingScript());
  ASSERT_TRUE(processor.process("script", "TempFile")) << processor.errorString;
  EXPECT_TRUE(ended("bg.pid"));
  EXPECT_TRUE(ended("stubborn.pid"));

  // One that has left the program's group and session as well.
  script("#!/bin/sh\n" + testsupport::daemonLines());
  ASSERT_TRUE(processor.process("script", "TempFile")) << processor.errorString;
  EXPECT_TRUE(ended("daemon.pid"));
}

// Far more output than a pipe holds: the program never waits for a reader, none
// of it reaches this program's own output, and the last 64 KB of each stream
// are in the log.
TEST_F(ScriptedProcessor, OutputIsDrainedBoundedAndLogged) {
  script(
      "#!/bin/sh\n"
      "yes 'out put' | head -c 6000000\n"
      "printf 'LAST OUT'\n"
      "yes 'err or' | head -c 3000000 >&2\n"
      "printf 'LAST ERR\\n' >&2\n");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const bool ok = processor.process("script", "TempFile");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << processor.errorString;
  // (Sizes only: a failure must not print megabytes.)
  EXPECT_EQ(out.size(), 0u) << "bytes of the program's output reached this program's own";
  ASSERT_LT(log.size(), 200000u);

  const auto last = [](const std::string& line, std::size_t total, const std::string& end) {
    std::string all;
    while (all.size() < total) all += line;
    all.resize(total);
    all += end;
    return all.substr(all.size() - 65536);
  };
  const std::string outTail = last("out put\n", 6000000, "LAST OUT");
  const std::string errTail = last("err or\n", 3000000, "LAST ERR\n");
  const std::string outHeader =
      "The script processor \"scripted\" (proc.sh) wrote to its standard output (the last 65536 of 6000008 bytes):\n";
  const std::string errHeader =
      "The script processor \"scripted\" (proc.sh) wrote to its error output (the last 65536 of 3000009 bytes):\n";
  EXPECT_EQ(log, outHeader + outTail + "\n" + errHeader + errTail);
}

// The outputs the list declares are the program's to write: what is found in
// their place after a run that exited with 0 is what that run wrote, never
// what an earlier run left there (which would be loaded as this script's).
// What is no regular file at such a name is left as it is.
TEST_F(ScriptedProcessor, WhatIsFoundAfterARunIsWhatTheRunWrote) {
  script("#!/bin/sh\nprintf new > out.fap\n");
  processor.outputs = {"out.fap", "out.wav", "kept.anim", "noextension"};
  for (const char* stale : {"out.fap", "out.wav", "noextension"}) testsupport::writeFile(folder.file(stale), "old");
  fs::create_directory(folder.file("kept.anim"));
  ASSERT_TRUE(processor.process("script", "TempFile")) << processor.errorString;
  EXPECT_EQ(testsupport::readFile(folder.file("out.fap")), "new");
  EXPECT_FALSE(fs::exists(folder.file("out.wav"))) << "an output of an earlier run is still there";
  EXPECT_FALSE(fs::exists(folder.file("noextension")));
  EXPECT_TRUE(fs::is_directory(folder.file("kept.anim")));
}

TEST_F(ScriptedProcessor, AStartThatFailsSaysWhyInTheSystemsWords) {
  // Saved with DOS line ends: the interpreter's name ends in a carriage return.
  script("#!/bin/sh\r\necho hello\r\n");
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("proc.sh") + "\nIt could not be started: \"" + folder.file("proc.sh") +
                                       "\": bad interpreter \"/bin/sh\\r\": " + std::strerror(ENOENT) +
                                       " (the \"#!\" line ends in a carriage return: the file has DOS line ends)");

  script("#!/no/such/shell -e\necho hello\n");
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("proc.sh") + "\nIt could not be started: \"" + folder.file("proc.sh") +
                                       "\": bad interpreter \"/no/such/shell\": " + std::strerror(ENOENT));

  fs::permissions(folder.file("proc.sh"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("proc.sh") + "\nIt could not be started: \"" + folder.file("proc.sh") +
                                       "\": " + std::strerror(EACCES));
}

TEST_F(ScriptedProcessor, AStopEndsTheRunningProgram) {
  script(testsupport::sleepingScript(20));
  wxTheApp->CallAfter([this] {
    // Once the program has started its child.
    testsupport::pumpEvents(10000, [this] { return fs::exists(folder.file("fg.pid")); });
    processor.stop();
  });
  EXPECT_FALSE(processor.process("script", "TempFile"));
  EXPECT_EQ(processor.errorString, fourLines("proc.sh") + "\nIt was ended before it had finished: the player is closing.");
  EXPECT_TRUE(ended("fg.pid"));
  EXPECT_TRUE(ended("bg.pid"));
}

// The windows stay as they are while the program runs: nothing is greyed, and
// typing and closing reach them.
TEST_F(ScriptedProcessor, TheWindowsStayEnabledWhileTheProgramRuns) {
  script("#!/bin/sh\nwhile [ ! -e handled ]; do sleep 0.01; done\n");
  auto* window = new wxFrame(nullptr, wxID_ANY, "window");
  auto* text = new wxTextCtrl(window, wxID_ANY);
  window->Show();
  bool windowEnabled = false;
  bool textEnabled = false;
  wxTheApp->CallAfter([&] {
    windowEnabled = window->IsEnabled();
    textEnabled = text->IsEnabled();
    testsupport::writeFile(folder.file("handled"), "");
  });
  EXPECT_TRUE(processor.process("script", "TempFile")) << processor.errorString;
  EXPECT_TRUE(windowEnabled);
  EXPECT_TRUE(textEnabled);
  window->Destroy();
  testsupport::pumpEvents(20);
}

// A timeout that is not a number of seconds above 0 gives the default limit,
// and the log says so at each run.
TEST_F(ScriptedProcessor, ATimeoutThatIsNoNumberOfSecondsGivesTheDefault) {
  script("#!/bin/sh\nexit 0\n");
  for (const char* timeout : {"abc", "0", "-2", "5s", "1e400", "nan"}) {
    processor.timeout = timeout;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(processor.process("script", "TempFile")) << processor.errorString;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("The script processor \"scripted\" has the timeout \"") + timeout +
                  "\", which is not a number of seconds above 0; it is given the default of 300 seconds.\n");
  }
  for (const char* timeout : {"", " 2.5 ", "600"}) {
    processor.timeout = timeout;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(processor.process("script", "TempFile")) << processor.errorString;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << timeout;
  }
}
