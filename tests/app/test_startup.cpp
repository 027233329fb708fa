// Start-up of the real program, seen from outside: the log file, the command
// line, the error-stream redirection.

#include "app/App.h"
#include "app/ErrorLog.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/log.h>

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
