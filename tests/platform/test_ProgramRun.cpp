#include "platform/ProgramRun.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include <vector>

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
