// Start-up of the real program, seen from outside: the log file, the command
// line, the error-stream redirection.

#include "app/App.h"
#include "app/ErrorLog.h"
#include "platform/FolderLock.h"
#include "support/EndlessFiles.h"
#include "support/StartedProgram.h"
#include "support/TestSupport.h"
#include "support/WxTestEnv.h"
#include "DatabaseFaults.h"

#include <gtest/gtest.h>
#include <wx/log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using testsupport::TempDir;

namespace {

const std::string kParlex = std::string(PARLEX_BINARY_DIR) + "/app/parlex";

// Runs the program in `dir` for at most `seconds` (through timeout, which exits
// with 124 when it had to stop it), with its standard output and error in
// dir/out.txt; returns the exit code.
int runParlex(const TempDir& dir, const std::string& arg, int seconds) {
  std::vector<std::string> command = {"timeout", "-s", "TERM", std::to_string(seconds), kParlex};
  if (!arg.empty()) command.push_back(arg);
  return testsupport::runProgram(command, dir.file("out.txt"), dir.path().string());
}

TEST(Startup, DebugLogIsTruncatedAndHoldsThisRunOnly) {
  TempDir dir;
  testsupport::writeFile(dir.file("debug.log"), "a line of an earlier run\n");
  const int status = runParlex(dir, "", 3);
  EXPECT_EQ(status, 124) << "the program should still be running when stopped";  // timeout's code
  const std::string log = testsupport::readFile(dir.file("debug.log"));
  EXPECT_EQ(log.find("earlier run"), std::string::npos) << log;
  // The settings file is optional: a start without one leaves no word about it.
  EXPECT_EQ(log.find("parlex.ini"), std::string::npos) << log;
}

TEST(Startup, LockFileLeftByACopyThatEndedStopsNoStart) {
  TempDir dir;
  testsupport::writeFile(dir.file("parlex.lock"), "999999\n");
  testsupport::writeFile(dir.file("debug.log"), "a line of an earlier run\n");
  EXPECT_EQ(runParlex(dir, "", 3), 124) << "the program should still be running when stopped";
  EXPECT_EQ(testsupport::readFile(dir.file("debug.log")).find("earlier run"), std::string::npos);
  EXPECT_EQ(testsupport::readFile(dir.file("out.txt")).find("already running"), std::string::npos);
}

TEST(Startup, AnyArgumentPrintsTheUsageAndEndsStartUp) {
  for (const char* args : {"somefile", "--no-such-switch", "--help"}) {
    TempDir dir;
    const int status = runParlex(dir, args, 20);
    EXPECT_NE(status, 124) << args << ": start-up should have ended";
    const std::string out = testsupport::readFile(dir.file("out.txt"));
    EXPECT_NE(out.find("Usage"), std::string::npos) << args << ": " << out;
  }
}

TEST(Startup, VerboseSwitchIsAccepted) {
  TempDir dir;
  EXPECT_EQ(runParlex(dir, "--verbose", 3), 124);
}

// The requests to end from outside.
const std::vector<int> kEndSignals = {SIGTERM, SIGINT, SIGHUP};

// What the database holds of the patient's, and whether it is whole.
std::string entries(const std::string& database) {
  std::string all;
  for (const char* sql : {"SELECT group_concat(GLUCOSE_LEVEL || DATE || TIME) FROM GLUCOSE",
                          "SELECT group_concat(TOTAL_STEPS || DATE) FROM EXERCISE",
                          "SELECT group_concat(KEY || '=' || VALUE) FROM CONFIGURATION", "PRAGMA quick_check"})
    all += faults::firstCell(database, sql) + "|";
  return all;
}

// A request to end, and whether the program finds its database (else it
// shows the box of a database that cannot be opened).
struct EndCase {
  int signal;
  bool database;
  std::string name() const {
    return std::string(strsignal(signal)) + (database ? "" : ", with the box of a missing database");
  }
};

// A working directory to start the program in: the conversation database
// with an answer of each kind, under its own name or under another; and the
// face, whose view then sits idle: nothing comes to the program that it does
// not make itself.
struct Start {
  explicit Start(bool withDatabase) : database(dir.file(withDatabase ? "ParlexDatabase.s3db" : "Other.s3db")) {
    for (const char* part : {"schema.sql", "conversation.sql"})
      EXPECT_EQ(testsupport::runSql(database, testsupport::sqlSource(part)), "");
    EXPECT_EQ(testsupport::runSql(database,
                                  "DELETE FROM CURRENT_STATE; INSERT INTO CURRENT_STATE VALUES (1, 0, 21);"
                                  "INSERT INTO GLUCOSE (GLUCOSE_LEVEL, DATE, TIME) VALUES (95, '2026-12-02', '12:30:00');"
                                  "INSERT INTO EXERCISE (TOTAL_STEPS, DATE) VALUES (8000, '2026-12-01');"),
              "");
#ifdef PARLEX_SAMPLE_TREE
    const std::filesystem::path tree = PARLEX_SAMPLE_TREE;
    std::filesystem::create_directory_symlink(tree / "Faces", dir.path() / "Faces");
    std::filesystem::create_directory_symlink(tree / "Faps", dir.path() / "Faps");
    std::filesystem::copy_file(tree / "scriptProcs.xml", dir.path() / "scriptProcs.xml");
#endif
    before = entries(database);
  }

  // The program, asked to end, has ended as File > Exit ends it: by itself,
  // with exit code 0, the lock file gone and the database as it was.
  void expectEndedAsExitEnds(testsupport::StartedProgram& program) const {
    // Far more than an end takes; a box that waits for an answer waits for ever.
    ASSERT_TRUE(program.waitForEnd(30000)) << "the program should have ended\n"
                                           << testsupport::readFile(dir.file("debug.log"));
    EXPECT_EQ(program.exitCode(), 0) << testsupport::readFile(dir.file("debug.log"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("parlex.lock")));
    EXPECT_EQ(entries(database), before);
    EXPECT_FALSE(std::filesystem::exists(database + "-journal"));
  }

  TempDir dir;
  const std::string database;
  std::string before;
};

// A request to end from outside (the desktop logging out, a terminal's
// Ctrl+C or hang-up, a plain kill) ends the program as File > Exit does: the
// window closes, the lock file goes, and the database holds what it held. A
// box that waits for an answer then (here: the database cannot be opened)
// does not keep the program.
TEST(Startup, EndSignalsEndTheProgramAsExitDoes) {
  for (const EndCase& c : {EndCase{SIGTERM, true}, {SIGINT, true}, {SIGHUP, true}, {SIGTERM, false}}) {
    SCOPED_TRACE(c.name());
    const Start start(c.database);
    const TempDir& dir = start.dir;
    testsupport::StartedProgram program({kParlex}, dir.path().string(), dir.file("out.txt"));
    ASSERT_TRUE(program.started());
    // The lock is taken and the handling of signals set up before the log is made.
    const bool holding = testsupport::pumpEvents(30000, [&] {
      return platform::FolderLock::holderOf(dir.file("parlex.lock")) == program.pid() &&
             std::filesystem::exists(dir.file("debug.log"));
    });
    ASSERT_TRUE(holding) << testsupport::readFile(dir.file("out.txt"));
    testsupport::pumpEvents(5000);  // the window, the face and the conversation (or the box) come
    ASSERT_TRUE(program.running());
    ASSERT_EQ(kill(program.pid(), c.signal), 0);
    start.expectEndedAsExitEnds(program);
  }
}

// An end asked for before start-up has ended ends the program as File > Exit
// does, and a box that start-up shows afterwards is answered at once. The
// program is started with the signals blocked, as a launcher that blocks
// them leaves them, and is asked to end at once: the request waits until the
// program takes its signals, which it handles at the first event it runs.
// Without a database that is while the box that says so waits for the window
// to come on the screen; with one, when the main loop starts.
TEST(Startup, AnEndAskedBeforeStartUpHasEndedEndsTheProgramAsExitDoes) {
  for (const EndCase& c : {EndCase{SIGTERM, false}, {SIGTERM, true}, {SIGINT, false}, {SIGHUP, true}}) {
    SCOPED_TRACE(c.name());
    const Start start(c.database);
    const TempDir& dir = start.dir;
    testsupport::StartedProgram program({kParlex}, dir.path().string(), dir.file("out.txt"), kEndSignals);
    ASSERT_TRUE(program.started());
    ASSERT_EQ(kill(program.pid(), c.signal), 0);
    start.expectEndedAsExitEnds(program);
    const std::string log = testsupport::readFile(dir.file("debug.log"));
    EXPECT_NE(log.find("Ending on signal " + std::to_string(c.signal)), std::string::npos) << log;
    // The box was asked for (every box is logged), and did not wait.
    if (!c.database) {
      EXPECT_NE(log.find("cannot be opened"), std::string::npos) << log;
    }
  }
}

// A second start on the working directory of a copy that runs holds nothing
// there: asked to end while it looks for that copy's window, it ends at once
// (however it was started), and the running copy's lock stays as it is.
TEST(Startup, ASecondStartEndsWhenAskedAndLeavesTheRunningCopysLock) {
  TempDir dir;
  // The copy that runs is this test, which has no window to bring to the front.
  platform::FolderLock running;
  ASSERT_EQ(running.take(dir.file("parlex.lock")), platform::FolderLock::Result::Taken);
  testsupport::StartedProgram second({kParlex}, dir.path().string(), dir.file("out.txt"), kEndSignals);
  ASSERT_TRUE(second.started());
  ASSERT_EQ(kill(second.pid(), SIGTERM), 0);
  // Without the request, it looks for 5 s and then says that Parlex runs there
  // until that is answered.
  EXPECT_TRUE(second.waitForEnd(30000)) << "the second start should have ended";
  EXPECT_EQ(platform::FolderLock::holderOf(dir.file("parlex.lock")), getpid());
  EXPECT_FALSE(std::filesystem::exists(dir.file("debug.log")));
}

TEST(Startup, UnopenableLogKeepsThePreviousErrorStream) {
  std::streambuf* before = std::cerr.rdbuf();
  {
    ErrorLog log;
    EXPECT_FALSE(log.open("/nonexistent-folder/debug.log"));
    EXPECT_EQ(std::cerr.rdbuf(), before);
  }
  EXPECT_EQ(std::cerr.rdbuf(), before);

  TempDir dir;
  {
    ErrorLog log;
    EXPECT_TRUE(log.open(dir.file("debug.log").c_str()));
    std::cerr << "into the log";
    EXPECT_NE(std::cerr.rdbuf(), before);
  }
  EXPECT_EQ(std::cerr.rdbuf(), before);  // put back by the destructor
  EXPECT_EQ(testsupport::readFile(dir.file("debug.log")), "into the log");
}

// A full disk loses the lines written while it is full, and no more: the log
// is opened again at the next line, and from then on every line is there.
TEST(Startup, LogIsOpenedAgainAtTheNextLineAfterAFailedWrite) {
  TempDir dir;
  const std::string file = dir.file("debug.log");
  std::filesystem::create_symlink("/dev/full", file);  // a disk with no room at all
  {
    ErrorLog log;
    ASSERT_TRUE(log.open(file.c_str()));
    std::cerr << "written on the full disk" << std::endl;
    std::cerr << "the start of a line, ";
    std::filesystem::remove(file);  // room again, in a new file of that name
    std::cerr << "whose end is lost with it" << std::endl;
    std::cerr << "the next line" << std::endl;
    std::cerr << "and the one after it" << std::endl;
    EXPECT_TRUE(std::cerr.good());
  }
  std::cerr.clear();
  EXPECT_EQ(testsupport::readFile(file), "the next line\nand the one after it\n");
}

// A log file that is a named pipe is never waited for: without a reader it
// is not taken (the previous error stream stays, and says why), and with a
// reader that does not read, the lines it cannot take are lost instead. (A
// log that waits ends the test program, with a message, after 20 s.)
TEST(Startup, ALogThatIsANamedPipeIsNeverWaitedFor) {
  TempDir dir;
  const std::string file = dir.file("debug.log");
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  bool opened = true;
  std::string errors;
  {
    ErrorLog log;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(testsupport::returnsInTime([&] { opened = log.open(file.c_str()); }, {}, 10));
    errors = testing::internal::GetCapturedStderr();
  }
  EXPECT_FALSE(opened);
  EXPECT_NE(errors.find("Cannot open " + file + " (it is a named pipe without a reader)"), std::string::npos)
      << errors;

  const int reader = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string line(999, 'x');
  {
    ErrorLog log;
    ASSERT_TRUE(log.open(file.c_str()));
    // Far more than a pipe holds.
    EXPECT_TRUE(testsupport::returnsInTime(
        [&] {
          for (int i = 0; i < 1000; ++i) std::cerr << line << std::endl;
        },
        {}, 10));
    char first[1000] = {};
    EXPECT_EQ(read(reader, first, sizeof first), 1000);
    EXPECT_EQ(std::string(first, sizeof first), line + "\n");
    // A reader that has gone ends nothing either, even where the signal of
    // a pipe without a reader ends a process (the toolkit's libraries may
    // have it ignored).
    close(reader);
    void (*const before)(int) = std::signal(SIGPIPE, SIG_DFL);
    std::cerr << "after the reader has gone" << std::endl;
    std::signal(SIGPIPE, before);
    EXPECT_TRUE(std::cerr.good());
  }
}

TEST(Startup, LogPutsBackTheToolkitsLogTargetAndAssertHandler) {
  wxLog* const target = wxLog::GetActiveTarget();
  const wxAssertHandler_t handler = wxSetAssertHandler(nullptr);
  wxSetAssertHandler(handler);
  TempDir dir;
  {
    ErrorLog log;
    ASSERT_TRUE(log.open(dir.file("debug.log").c_str()));
    EXPECT_NE(wxLog::GetActiveTarget(), target);
    wxLogMessage("a toolkit message");
  }
  EXPECT_EQ(wxLog::GetActiveTarget(), target);
  EXPECT_EQ(wxSetAssertHandler(handler), handler);
  EXPECT_NE(testsupport::readFile(dir.file("debug.log")).find("a toolkit message"), std::string::npos);
}

TEST(Startup, FatalErrorText) {
  const std::string text = App::fatalErrorText().utf8_string();
  EXPECT_EQ(text.rfind("Parlex did something wrong and is about to shut itself down!\nPlease report this problem to ", 0), 0u);
  EXPECT_NE(text.find(" if you think it is a bug.\n\nThank you for your patience and cooperation.\n-Parlex Team-"),
            std::string::npos);
}

}  // namespace
