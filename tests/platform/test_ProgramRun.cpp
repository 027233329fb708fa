#include "platform/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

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
  testsupport::writeFile(script, "printf '%s\\n' \"$0\" \"$@\" > args.txt\nexit 4\n");
  fs::permissions(script, fs::perms::owner_all);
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
